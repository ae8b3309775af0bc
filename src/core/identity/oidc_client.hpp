// OidcClient: the installation's one client of its OpenID Connect issuer. What the
// session check needs of it: the client's id and the token request. Discovery, key
// sets and the sign-in grants come with hosted sign-in; the desktop has no issuer and
// no client.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace rux {

// What a token endpoint answered: each token only when the answer held it.
struct TokenSet {
  std::optional<std::string> access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::string> id_token;
};

struct TokenRequestError {
  enum class Kind {
    Refused,  // a 4xx answer with the OAuth error `invalid_grant` or `unauthorized_client`
    Failed,   // no verdict: transport, discovery, another answer, an unreadable body
  };
  Kind kind = Kind::Failed;
  std::string detail;  // for the operator; never shown to a caller
};

using FormField = std::pair<std::string_view, std::string_view>;

class OidcClient {
 public:
  virtual ~OidcClient() = default;
  [[nodiscard]] virtual std::string_view client_id() const = 0;
  // Posts `form` (in its order) to the issuer's token endpoint. Blocking: a network
  // call to the issuer.
  [[nodiscard]] virtual std::expected<TokenSet, TokenRequestError> request_tokens(
      std::span<const FormField> form) const = 0;
};

}  // namespace rux
