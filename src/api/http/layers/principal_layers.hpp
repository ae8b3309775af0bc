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

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/http/key_scope.hpp"
#include "api/http/service.hpp"
#include "base/app_error.hpp"

namespace rux::http {

// What the API-key layer leaves on a request whose key it accepted. The key's service
// identity as the domain's acting principal joins it with the service-identity domain.
struct KeyPrincipal {
  std::string api_key_id;
  std::vector<ApiScope> scopes;
  bool scim_token = false;  // the organisation's built-in `scim` identity
};

// What the app-token layer leaves on a request whose token it accepted.
struct AppPrincipal {
  std::string organisation_id;
  std::string space_id;
  std::string app_id;
  std::string instance_id;
};

// Checks a well-formed API key against the key store: the secret, the expiry, the
// service identity, the recorded use and the per-key request limit. Its refusals are
// answered as they are.
class ApiKeyVerifier {
 public:
  virtual ~ApiKeyVerifier() = default;
  [[nodiscard]] virtual Result<KeyPrincipal> verify(std::string_view key, const Request& request) const = 0;
};

// Opens an app token and checks it against the route: expiry, the route kinds an app
// may use, its own instance, space and organisation, its principal. Its refusals are
// answered as they are.
class AppTokenVerifier {
 public:
  virtual ~AppTokenVerifier() = default;
  [[nodiscard]] virtual Result<AppPrincipal> verify(std::string_view token, const Request& request) const = 0;
};

// The 6 base-62 digits (0-9, A-Z, a-z) of the CRC-32 of a key's first 63 characters.
[[nodiscard]] std::string api_key_checksum(std::string_view first63);
// The text form of an API key: "rux_sk_", 12 id characters, "_", 43 secret characters
// and the checksum, all from the 62-character alphabet.
[[nodiscard]] bool is_well_formed_api_key(std::string_view key);

[[nodiscard]] std::shared_ptr<const Service> api_key_layer(std::shared_ptr<const Service> next,
                                                           std::shared_ptr<const ApiKeyVerifier> verifier);
[[nodiscard]] std::shared_ptr<const Service> app_token_layer(std::shared_ptr<const Service> next,
                                                             std::shared_ptr<const AppTokenVerifier> verifier);
[[nodiscard]] std::shared_ptr<const Service> via_space_layer(std::shared_ptr<const Service> next);
[[nodiscard]] std::shared_ptr<const Service> scim_error_layer(std::shared_ptr<const Service> next);

}  // namespace rux::http
