// require_session: the request extractor through which a handler learns who calls. Every
// handler that acts for someone takes it before doing anything else.
//
// The bearer token (header_values.hpp) is told apart by its text, in this order:
//   "rux_sk_..."  an API key      the API-key layer verified it and left its principal
//   "rux_at_..."  an app token    the app-token layer did the same
//   contains "."  an issuer token an access token (JWT) of the configured issuer
//   otherwise     a session token (the desktop bridge and native sign-in send it so)
// Without a bearer token, the session cookie the request's cookies select.
//
// Organisations: on a route whose template holds `{organisation_id}` the principal
// must belong to that organisation (or be a platform administrator acting as
// themselves); otherwise the answer is 404 "organisation not found". The check lives
// here, once, for every credential, so no handler can forget it. On other routes a
// session whose organisation differs from the `rux-organisation` header is refused.
#pragma once

#include <optional>
#include <string_view>

#include "base/app_error.hpp"
#include "core/identity/principal.hpp"

namespace rux {
struct AppState;
}

namespace rux::http {

class Headers;
struct Request;

enum class BearerForm { ApiKey, AppToken, IssuerToken, SessionToken };
[[nodiscard]] BearerForm bearer_form(std::string_view token);

// The session token to try: the bearer token unless it is an issuer token or an app
// token (none then), else the selected session cookie, else none.
[[nodiscard]] std::optional<std::string_view> request_session_token(const Headers& headers, bool secure_cookies);

// The calling principal, or the error answer: 401 `unauthenticated` "a valid session is
// required" for a missing or refused credential; 403 `insufficient_scope` for a valid
// issuer token whose subject has no user here; 404 for a route of another
// organisation; store failures as store_error_to_app_error answers them. Blocking:
// store reads, with the store-read retry.
[[nodiscard]] Result<Principal> require_session(const AppState& state, const Request& request);

}  // namespace rux::http
