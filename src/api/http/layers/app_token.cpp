// The app-token layer: an app running in a sandbox calls back with a `rux_at_` token,
// a sealed statement of which instance it is and how far it may reach. The layer opens
// it (through the verifier: the vault), refuses a dead token, holds the request to the
// routes registered for app tokens (Operation::app_token) in its own space and
// organisation, has the verifier admit the principal, and leaves the accepted token on
// the request for `require_session`.
// Without a verifier no token can be opened, so each is an unknown credential.
#include <algorithm>

#include "api/http/error_body.hpp"
#include "api/http/header_values.hpp"
#include "api/http/layers/principal_layers.hpp"
#include "api/http/request.hpp"
#include "core/events/request_context.hpp"
#include "base/time.hpp"

namespace rux::http {
namespace {

using Kind = AppRoute::Kind;

AppError insufficient_scope(std::string_view message) { return AppError::make(403, "insufficient_scope", message); }

Response unknown_token() {
  return ErrorBody::to_json(AppError::make(401, "unauthenticated", "a valid session is required"));
}

class AppTokenLayer final : public Layer {
 public:
  AppTokenLayer(std::shared_ptr<const Service> next, std::shared_ptr<const AppTokenVerifier> verifier,
                std::shared_ptr<const Clock> clock)
      : Layer(std::move(next)), verifier_(std::move(verifier)), clock_(std::move(clock)) {}

  Answer call(Request& request) const override {
    const auto token = bearer_token(request.headers);
    const auto sealed_text = token ? app_token_sealed_text(*token) : std::nullopt;
    if (!sealed_text) return next().call(request);
    if (!verifier_) return unknown_token();
    const auto sealed = verifier_->open(*sealed_text);
    if (!sealed || !app_token_valid(*sealed, clock_->now().seconds)) return unknown_token();
    const auto route = check_app_token_route(sealed->claims, request);
    if (!route) return ErrorBody::to_json(route.error());
    auto principal = verifier_->admit(sealed->claims, *route, request);
    if (!principal) return ErrorBody::to_json(principal.error());
    request.app_principal = std::make_shared<const AppPrincipal>(std::move(*principal));
    const AppPrincipal& app = *request.app_principal;
    RequestActor own{.organisation_id = app.claims.organisation_id,
                     .actor_user_id = app.principal.user_id(),
                     .api_key_id = app.claims.api_key_id,
                     .app_instance_id = app.claims.instance_id,
                     .share_link_id = app.principal.service_identity ? app.principal.service_identity->share_link_id
                                                                     : std::nullopt};
    // An app's own context names its instance, so it hides whatever an outer layer had
    // installed (current_request_context answers none for such a context).
    RequestActorScope scope(std::move(own));
    return next().call(request);
  }

 private:
  std::shared_ptr<const AppTokenVerifier> verifier_;
  std::shared_ptr<const Clock> clock_;
};

}  // namespace

Result<AppRoute> check_app_token_route(const AppTokenClaims& claims, const Request& request) {
  const std::optional<AppRoute> route = request.route ? request.route->op.app_token : std::nullopt;
  if (!route) return std::unexpected(insufficient_scope("app tokens can't use this endpoint"));
  if (route->write && claims.access != AppAccess::Write)
    return std::unexpected(insufficient_scope("this app has read access only"));
  if (request.param("organisation_id") != claims.organisation_id)
    return std::unexpected(AppError::not_found("organisation"));
  if (request.param("space_id") != claims.workspace_id) return std::unexpected(AppError::not_found("space"));

  switch (route->kind) {
    case Kind::Files: break;
    case Kind::Instance:
      if (request.param("app_id") != claims.app_id || request.param("instance_id") != claims.instance_id)
        return std::unexpected(insufficient_scope("an app token reads only its own instance"));
      break;
    case Kind::Conversation: {
      const auto* session = std::get_if<SessionOwner>(&claims.owner);
      if (!session || request.param("conversation_id") != session->conversation_id)
        return std::unexpected(
            insufficient_scope("an app token posts only to the conversation of the session that owns it"));
      break;
    }
    case Kind::Collection: {
      const std::string name(request.param("name").value_or(""));
      const auto declared = std::find_if(claims.collections.begin(), claims.collections.end(),
                                         [&](const auto& c) { return c.name == name; });
      if (declared == claims.collections.end())
        return std::unexpected(insufficient_scope("the app doesn't declare the collection `" + name + "`"));
      if (route->write && declared->access != AppAccess::Write)
        return std::unexpected(insufficient_scope("the app reads the collection `" + name + "` only"));
      break;
    }
  }
  return *route;
}

std::shared_ptr<const Service> app_token_layer(std::shared_ptr<const Service> next,
                                               std::shared_ptr<const AppTokenVerifier> verifier,
                                               std::shared_ptr<const Clock> clock) {
  return std::make_shared<AppTokenLayer>(std::move(next), std::move(verifier), std::move(clock));
}

}  // namespace rux::http
