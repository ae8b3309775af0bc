#include <algorithm>

#include "api/http/layers/frame_layers.hpp"
#include "core/service_config.hpp"

namespace rux::http {
namespace {

constexpr std::string_view kAllowMethods = "GET,POST,PUT,PATCH,DELETE";
constexpr std::string_view kAllowHeaders =
    "authorization,content-type,accept,if-match,last-event-id,rux-via-space,rux-via-workspace,rux-login-flow";
constexpr std::string_view kExposeHeaders =
    "etag,location,retry-after,content-disposition,x-request-id,rux-run-id,deprecation,sunset,link";
constexpr std::string_view kMaxAgeSeconds = "600";

std::optional<std::string_view> allowed_origin(const Request& request) {
  const auto origin = request.headers.find("origin");
  if (!origin) return std::nullopt;
  if (std::find(kWebviewOrigins.begin(), kWebviewOrigins.end(), *origin) == kWebviewOrigins.end()) return std::nullopt;
  return origin;
}

class CorsLayer final : public Layer {
 public:
  using Layer::Layer;

  Answer call(Request& request) const override {
    const auto origin = allowed_origin(request);
    if (request.method == "OPTIONS") {
      Response r;
      if (origin) r.headers.set("access-control-allow-origin", *origin);
      r.headers.set("access-control-allow-methods", kAllowMethods);
      r.headers.set("access-control-allow-headers", kAllowHeaders);
      r.headers.set("access-control-max-age", kMaxAgeSeconds);
      r.headers.append_to_list("vary", "origin");
      return r;
    }
    std::string allow = origin ? std::string(*origin) : std::string();
    return next().call(request).map([allow = std::move(allow)](Response r) {
      if (!allow.empty()) r.headers.set("access-control-allow-origin", allow);
      r.headers.set("access-control-expose-headers", kExposeHeaders);
      r.headers.append_to_list("vary", "origin");
      return r;
    });
  }
};

}  // namespace

std::shared_ptr<const Service> cors_layer(std::shared_ptr<const Service> next) {
  return std::make_shared<CorsLayer>(std::move(next));
}

}  // namespace rux::http
