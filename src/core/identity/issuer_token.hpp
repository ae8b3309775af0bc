// IssuerTokenVerifier: checks an access token of the configured OpenID Connect issuer
// (a JSON Web Token) against the issuer's published keys and an audience. The service
// holds one when an issuer is configured; the desktop holds none and takes no issuer
// tokens.
#pragma once

#include <string_view>

#include "base/app_error.hpp"

namespace boost::json {
class object;
}

namespace rux {

class IssuerTokenVerifier {
 public:
  virtual ~IssuerTokenVerifier() = default;
  // Fills `claims` with the claims of a token that is signed by the issuer, unexpired
  // and meant for `audience`; any failure is an error. Blocking (keys may be fetched).
  [[nodiscard]] virtual Result<void> verify(std::string_view token, std::string_view audience,
                                            boost::json::object& claims) const = 0;
};

}  // namespace rux
