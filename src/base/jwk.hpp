// JSON Web Keys (RFC 7517) as signature-verification keys, on OpenSSL: RSA and
// elliptic-curve keys (RFC 7518) and Edwards-curve octet key pairs (RFC 8037).
//
// Each key is pinned to one algorithm: its `alg` when the key names one (it must fit
// the key's type and curve), otherwise the one its type implies (RS256 for RSA, ES256,
// ES384 or ES512 by curve, EdDSA for Ed25519 and Ed448). A signature made under any
// other algorithm does not verify, so a token cannot choose how it is checked.
//
// Symmetric (`oct`) keys are refused: in a published key set they are public, and a
// key anyone can read would let anyone sign. So are RSA keys under 2048 bits.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace boost::json {
class value;
}

struct evp_pkey_st;

namespace rux {

enum class JwsAlgorithm { Rs256, Rs384, Rs512, Ps256, Ps384, Ps512, Es256, Es384, Es512, EdDsa };

// "RS256", ..., "EdDSA"; none for any other text (HS256 and "none" included).
[[nodiscard]] std::optional<JwsAlgorithm> jws_algorithm_from_text(std::string_view text);
[[nodiscard]] std::string_view jws_algorithm_text(JwsAlgorithm alg);

class JwkVerificationKey {
 public:
  [[nodiscard]] JwsAlgorithm algorithm() const { return algorithm_; }

  // True when `alg` (a JOSE header's `alg`) is the key's algorithm and `signature` (as
  // JWS carries it: raw R || S for ECDSA) signs `signing_input` under the key.
  [[nodiscard]] bool verify(std::string_view alg, std::string_view signing_input, std::string_view signature) const;

 private:
  friend struct JwkReader;
  JwkVerificationKey(std::shared_ptr<evp_pkey_st> key, JwsAlgorithm algorithm)
      : key_(std::move(key)), algorithm_(algorithm) {}
  std::shared_ptr<evp_pkey_st> key_;  // a public key, shared read-only
  JwsAlgorithm algorithm_;
};

struct Jwk {
  std::optional<std::string> kid;
  JwkVerificationKey key;
};

// None for anything that is not a usable verification key: not an object, a common
// parameter of the wrong type (`use`, `key_ops`, `alg`, `kid`, `x5u`, `x5c`, `x5t`,
// `x5t#S256`), an unknown `kty`, `crv` or `alg`, a missing key parameter, a value that
// is not unpadded base64url, a point off its curve, an `alg` that does not fit the key,
// an `oct` key, a short RSA key.
[[nodiscard]] std::optional<Jwk> read_jwk(const boost::json::value& value);

}  // namespace rux
