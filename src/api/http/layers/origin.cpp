// The origin check: a state-changing request that a browser could send with a person's
// session cookie must come from the service's own origin, so that a page on another site
// cannot act for them. Requests without a cookie that carry a bearer token cannot abuse
// a browser session and pass. Webhooks, share links and chat platforms' callbacks, whose
// callers are no person's browser, are exempt by their registration.
#include <algorithm>
#include <array>

#include "api/http/error_body.hpp"
#include "api/http/header_values.hpp"
#include "api/http/layers/middleware.hpp"
#include "api/http/route.hpp"
#include "core/service_config.hpp"

namespace rux::http {
namespace {

bool is_safe_method(std::string_view method) { return method == "GET" || method == "HEAD" || method == "OPTIONS"; }

class CheckRequestOrigin final : public Layer {
 public:
  CheckRequestOrigin(std::shared_ptr<const Service> next, std::shared_ptr<const ServiceConfig> config)
      : Layer(std::move(next)), config_(std::move(config)) {}

  Answer call(Request& request) const override {
    if (is_safe_method(request.method) || (request.route && request.route->op.origin_exempt))
      return next().call(request);
    const bool no_cookie = !request.headers.contains("cookie");
    if (no_cookie && bearer_token(request.headers)) return next().call(request);
    const auto origin = request.headers.find("origin");
    if (origin && is_visible_ascii(*origin) && origin_allowed(*origin, *config_, no_cookie))
      return next().call(request);
    return ErrorBody::to_json(AppError::make(403, "invalid_origin", "the request origin is not allowed"));
  }

 private:
  std::shared_ptr<const ServiceConfig> config_;
};

}  // namespace

bool origin_allowed(std::string_view origin, const ServiceConfig& config, bool no_cookie) {
  if (origin == config.app_origin) return true;
  return no_cookie && std::find(kWebviewOrigins.begin(), kWebviewOrigins.end(), origin) != kWebviewOrigins.end();
}

std::shared_ptr<const Service> check_request_origin_layer(std::shared_ptr<const Service> next,
                                                          std::shared_ptr<const ServiceConfig> config) {
  return std::make_shared<CheckRequestOrigin>(std::move(next), std::move(config));
}

}  // namespace rux::http
