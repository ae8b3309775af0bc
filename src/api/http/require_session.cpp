#include "api/http/require_session.hpp"

#include <algorithm>

#include <boost/json/object.hpp>

#include "api/http/header_values.hpp"
#include "api/http/layers/principal_layers.hpp"
#include "api/http/request.hpp"
#include "api/http/session_cookies.hpp"
#include "core/app_state.hpp"
#include "core/identity/issuer_token.hpp"
#include "core/store/organisation_store.hpp"
#include "core/store/retry_store_read.hpp"
#include "core/store/user_store.hpp"

namespace rux::http {
namespace {

constexpr std::string_view kNoIssuerUser =
    "issuer access tokens without an Rux user can't use this endpoint; use an API key";

std::optional<std::string_view> text_claim(const boost::json::object& claims, std::string_view name) {
  const auto* value = claims.if_contains(name);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return std::string_view(value->get_string());
}

// An access token of the configured issuer names a person by its subject; the person is
// the user holding that identity, in the organisation the token names when it names
// one, else the first the store lists.
Result<Principal> issuer_principal(const AppState& state, std::string_view token) {
  const ServiceConfig& config = *state.config;
  if (!config.oidc_api_audience || config.oidc_api_audience->empty() || !state.issuer_verifier)
    return std::unexpected(unauthenticated());
  boost::json::object claims;
  if (!state.issuer_verifier->verify(token, *config.oidc_api_audience, claims)) return std::unexpected(unauthenticated());
  const auto subject = text_claim(claims, "sub");
  if (!subject) return std::unexpected(unauthenticated());

  std::optional<std::string> organisation_id;
  if (config.organisation_claim) {
    if (const auto issuer_org = text_claim(claims, *config.organisation_claim)) {
      auto found = store::retry_store_read(
          *state.sleeper, [&] { return state.stores.organisations->find_organisation_by_issuer(*issuer_org); });
      if (!found) return std::unexpected(store::store_error_to_app_error(std::move(found.error())));
      if (*found) organisation_id = (*found)->id;
    }
  }
  const UserIdentity identity{config.issuer_url, std::string(*subject)};
  auto memberships = store::retry_store_read(
      *state.sleeper, [&] { return state.stores.users->find_users_by_identity(identity); });
  if (!memberships) return std::unexpected(store::store_error_to_app_error(std::move(memberships.error())));
  const auto membership =
      organisation_id ? std::find_if(memberships->begin(), memberships->end(),
                                     [&](const store::UserKey& key) { return key.organisation_id == *organisation_id; })
                      : memberships->begin();
  if (membership == memberships->end())
    return std::unexpected(AppError::make(403, "insufficient_scope", kNoIssuerUser));
  return load_user_principal(state, std::nullopt, membership->organisation_id, membership->user_id);
}

Result<Principal> session_principal(const AppState& state, const Request& request, bool organisation_in_path) {
  const auto token = request_session_token(request.headers, state.config->secure_cookies);
  if (!token) return std::unexpected(unauthenticated());
  auto principal = authenticate_session(state, *token);
  if (!principal || organisation_in_path) return principal;
  // Off the organisation routes, the header names the organisation the caller means.
  const auto named = organisation_header(request.headers);
  if (named && *named != principal->organisation_id() && !principal->acts_as_platform_admin())
    return std::unexpected(unauthenticated());
  return principal;
}

Result<Principal> resolve_principal(const AppState& state, const Request& request, bool organisation_in_path) {
  const auto bearer = bearer_token(request.headers);
  if (bearer) {
    switch (bearer_form(*bearer)) {
      case BearerForm::ApiKey:
        // No key principal: the layer let the request pass unverified (a public route).
        if (!request.key_principal) return std::unexpected(unauthenticated());
        return request.key_principal->principal;
      case BearerForm::AppToken:
        if (!request.app_principal) return std::unexpected(unauthenticated());
        return request.app_principal->principal;
      case BearerForm::IssuerToken: return issuer_principal(state, *bearer);
      case BearerForm::SessionToken: break;
    }
  }
  return session_principal(state, request, organisation_in_path);
}

}  // namespace

BearerForm bearer_form(std::string_view token) {
  if (token.starts_with("rux_sk_")) return BearerForm::ApiKey;
  if (token.starts_with("rux_at_")) return BearerForm::AppToken;
  if (token.find('.') != std::string_view::npos) return BearerForm::IssuerToken;
  return BearerForm::SessionToken;
}

std::optional<std::string_view> request_session_token(const Headers& headers, bool secure_cookies) {
  if (const auto bearer = bearer_token(headers)) {
    const BearerForm form = bearer_form(*bearer);
    if (form == BearerForm::IssuerToken || form == BearerForm::AppToken) return std::nullopt;
    return bearer;
  }
  if (auto selected = select_session_cookie(headers, secure_cookies)) return selected->token;
  return std::nullopt;
}

Result<Principal> require_session(const AppState& state, const Request& request) {
  const auto organisation_id = request.param("organisation_id");
  auto principal = resolve_principal(state, request, organisation_id.has_value());
  if (!principal || !organisation_id) return principal;
  if (auto match = ensure_organisation_match(*principal, *organisation_id); !match)
    return std::unexpected(std::move(match.error()));
  return principal;
}

}  // namespace rux::http
