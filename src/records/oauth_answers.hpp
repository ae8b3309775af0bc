// What the app OAuth client reads from a provider's token endpoint: the body of a
// successful answer, the error code of a refused one, and the claims of the ID token an
// authorization-code exchange returns. Read only; unknown keys (`token_type`, `nonce`,
// `error_description`, ...) are ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/record_codec.hpp"

namespace rux {

struct TokenResponse {
  std::string access_token;
  std::int64_t expires_in = 0;  // seconds
  std::optional<std::string> refresh_token;
  std::string scope;  // as the provider lists the granted scopes
  std::optional<std::string> id_token;
  friend bool operator==(const TokenResponse&, const TokenResponse&) = default;
};
constexpr auto describe(codec::Tag<TokenResponse>) {
  using R = TokenResponse;
  using codec::field;
  return codec::record("TokenResponse", field("access_token", &R::access_token),
                       field("expires_in", &R::expires_in), field("refresh_token", &R::refresh_token).defaulted(),
                       field("scope", &R::scope).defaulted(), field("id_token", &R::id_token).defaulted());
}

// The body of a 400 or 401 answer; only the code is read.
struct OAuthErrorBody {
  std::string error;  // such as "invalid_grant"; empty when absent
  friend bool operator==(const OAuthErrorBody&, const OAuthErrorBody&) = default;
};
constexpr auto describe(codec::Tag<OAuthErrorBody>) {
  return codec::record("OAuthErrorBody", codec::field("error", &OAuthErrorBody::error).defaulted());
}

struct IdClaims {
  std::string iss;
  std::string aud;  // one string: the OAuth client's id
  std::optional<std::string> email;
  bool email_verified = false;
  std::optional<std::string> tid;  // Microsoft's tenant
  std::optional<std::string> preferred_username;
  friend bool operator==(const IdClaims&, const IdClaims&) = default;
};
constexpr auto describe(codec::Tag<IdClaims>) {
  using R = IdClaims;
  using codec::field;
  return codec::record("IdClaims", field("iss", &R::iss), field("aud", &R::aud), field("email", &R::email).defaulted(),
                       field("email_verified", &R::email_verified).defaulted(), field("tid", &R::tid).defaulted(),
                       field("preferred_username", &R::preferred_username).defaulted());
}

}  // namespace rux
