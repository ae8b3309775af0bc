// The layers that read who calls before the handler runs, and the SCIM error form:
//
//   app_token_layer    `rux_at_` bearer tokens of sandboxed apps  -> Request::app_principal
//   api_key_layer      `rux_sk_` API keys and SCIM tokens         -> Request::key_principal
//   via_space_layer    `rux-via-space` into the via-space scope of the handler's thread
//   scim_error_layer   error answers of the SCIM routes as SCIM error messages
//
// The key and token layers check what they can from the token text and the route, and
// ask a verifier for the rest (the key store, the vault that opens app tokens). Where no
// verifier is given yet, a credential is answered as unknown: 401.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/http/key_scope.hpp"
#include "api/http/route.hpp"
#include "api/http/service.hpp"
#include "base/app_error.hpp"
#include "core/identity/principal.hpp"
#include "records/app_tokens.hpp"

namespace rux {
class Clock;
}

namespace rux::http {

// What the API-key layer leaves on a request whose key it accepted: the key, its scopes
// and the key's service identity as the acting principal.
struct KeyPrincipal {
  std::string api_key_id;
  std::vector<ApiScope> scopes;
  bool scim_token = false;  // the organisation's built-in `scim` identity
  Principal principal;
};

// An app token's claims and its end (`AppTokenClaims`, `SealedAppToken`) are the
// records of its sealed JSON, records/app_tokens.hpp.

// What the app-token layer leaves on a request whose token it accepted: the claims and
// the acting principal they name.
struct AppPrincipal {
  AppTokenClaims claims;
  Principal principal;
};

// Checks a well-formed API key against the key store: the secret, the expiry, the
// service identity, the recorded use and the per-key request limit. Its refusals are
// answered as they are.
class ApiKeyVerifier {
 public:
  virtual ~ApiKeyVerifier() = default;
  [[nodiscard]] virtual Result<KeyPrincipal> verify(std::string_view key, const Request& request) const = 0;
};

// The parts of app-token checking that need the vault and the stores. Refusals of
// `admit` are answered as they are.
class AppTokenVerifier {
 public:
  virtual ~AppTokenVerifier() = default;
  // Opens the text after "rux_at_" with the vault under the app-token purpose and reads
  // its JSON; any failure is an unknown token.
  [[nodiscard]] virtual std::optional<SealedAppToken> open(std::string_view sealed) const = 0;
  // For a token whose route rules passed: the request limit of the instance, the acting
  // principal, share-link apps held to their instance, the space's state, the burst
  // limit of collection routes.
  [[nodiscard]] virtual Result<AppPrincipal> admit(const AppTokenClaims& claims, AppRoute route,
                                                   const Request& request) const = 0;
};

// The route rules of an app token: routes registered for app tokens only
// (Operation::app_token), with write access where the route writes, in the token's own
// organisation and space, on its own instance, its session's conversation or the
// collections it declares.
[[nodiscard]] Result<AppRoute> check_app_token_route(const AppTokenClaims& claims, const Request& request);

// The 6 base-62 digits (0-9, A-Z, a-z) of the CRC-32 of a key's first 63 characters.
[[nodiscard]] std::string api_key_checksum(std::string_view first63);
// The text form of an API key: "rux_sk_", 12 id characters, "_", 43 secret characters
// and the checksum, all from the 62-character alphabet.
[[nodiscard]] bool is_well_formed_api_key(std::string_view key);

[[nodiscard]] std::shared_ptr<const Service> api_key_layer(std::shared_ptr<const Service> next,
                                                           std::shared_ptr<const ApiKeyVerifier> verifier);
[[nodiscard]] std::shared_ptr<const Service> app_token_layer(std::shared_ptr<const Service> next,
                                                             std::shared_ptr<const AppTokenVerifier> verifier,
                                                             std::shared_ptr<const Clock> clock);
[[nodiscard]] std::shared_ptr<const Service> via_space_layer(std::shared_ptr<const Service> next);
[[nodiscard]] std::shared_ptr<const Service> scim_error_layer(std::shared_ptr<const Service> next);

}  // namespace rux::http
