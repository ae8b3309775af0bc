// The app-token layer: a `rux_at_` bearer token of an app running in a sandbox is
// opened and checked by the verifier (the vault opens it; the route, instance, space and
// principal rules follow), and the accepted token is left on the request for
// `require_session`. Without a verifier no token can be opened, so each is refused as
// an unknown credential.
#include "api/http/error_body.hpp"
#include "api/http/header_values.hpp"
#include "api/http/layers/principal_layers.hpp"

namespace rux::http {
namespace {

constexpr std::string_view kTokenPrefix = "rux_at_";

class AppTokenLayer final : public Layer {
 public:
  AppTokenLayer(std::shared_ptr<const Service> next, std::shared_ptr<const AppTokenVerifier> verifier)
      : Layer(std::move(next)), verifier_(std::move(verifier)) {}

  Answer call(Request& request) const override {
    const auto token = bearer_token(request.headers);
    if (!token || !token->starts_with(kTokenPrefix)) return next().call(request);
    if (!verifier_) return ErrorBody::to_json(AppError::make(401, "unauthenticated", "a valid session is required"));
    auto principal = verifier_->verify(*token, request);
    if (!principal) return ErrorBody::to_json(principal.error());
    request.app_principal = std::make_shared<const AppPrincipal>(std::move(*principal));
    return next().call(request);
  }

 private:
  std::shared_ptr<const AppTokenVerifier> verifier_;
};

}  // namespace

std::shared_ptr<const Service> app_token_layer(std::shared_ptr<const Service> next,
                                               std::shared_ptr<const AppTokenVerifier> verifier) {
  return std::make_shared<AppTokenLayer>(std::move(next), std::move(verifier));
}

}  // namespace rux::http
