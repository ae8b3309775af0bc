#include "base/jwk.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <array>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "base/crypto.hpp"

namespace rux {
namespace {

constexpr std::array<std::string_view, 10> kAlgorithmNames = {"RS256", "RS384", "RS512", "PS256", "PS384",
                                                               "PS512", "ES256", "ES384", "ES512", "EdDSA"};

// RFC 7518 section 3.3: smaller RSA keys must not be used.
constexpr int kMinRsaBits = 2048;

struct EcCurve {
  std::string_view crv;
  const char* group;          // OpenSSL's name
  std::size_t coordinate;     // bytes of x, y, r and s
  JwsAlgorithm algorithm;
};
constexpr EcCurve kEcCurves[] = {
    {"P-256", "prime256v1", 32, JwsAlgorithm::Es256},
    {"P-384", "secp384r1", 48, JwsAlgorithm::Es384},
    {"P-521", "secp521r1", 66, JwsAlgorithm::Es512},
};

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using Bignum = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using ParamBld = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>>;
using EcdsaSig = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG, ECDSA_SIG_free>>;

std::shared_ptr<EVP_PKEY> shared_key(EVP_PKEY* key) {
  if (key == nullptr) return nullptr;
  return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// A key parameter: a string of unpadded base64url, decoded.
std::optional<std::string> decoded_member(const boost::json::object& o, std::string_view name) {
  const boost::json::value* v = o.if_contains(name);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  const std::string_view text = v->get_string();
  if (text.find('=') != std::string_view::npos) return std::nullopt;
  return base64url_decode(text);
}

std::optional<std::string_view> string_member(const boost::json::object& o, std::string_view name) {
  const boost::json::value* v = o.if_contains(name);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return std::string_view(v->get_string());
}

// The common parameters: absent, or of their type.
bool common_parameters_fit(const boost::json::object& o) {
  for (std::string_view name : {"use", "alg", "kid", "x5u", "x5t", "x5t#S256"}) {
    const boost::json::value* v = o.if_contains(name);
    if (v != nullptr && !v->is_string()) return false;
  }
  for (std::string_view name : {"key_ops", "x5c"}) {
    const boost::json::value* v = o.if_contains(name);
    if (v == nullptr) continue;
    if (!v->is_array()) return false;
    for (const auto& item : v->get_array())
      if (!item.is_string()) return false;
  }
  return true;
}

std::shared_ptr<EVP_PKEY> from_params(const char* type, OSSL_PARAM_BLD* bld) {
  const Params params(OSSL_PARAM_BLD_to_param(bld));
  const PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
  EVP_PKEY* key = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
    return nullptr;
  return shared_key(key);
}

std::shared_ptr<EVP_PKEY> rsa_key(const boost::json::object& o) {
  const auto n = decoded_member(o, "n");
  const auto e = decoded_member(o, "e");
  if (!n || !e || n->empty() || e->empty()) return nullptr;
  const Bignum bn_n(BN_bin2bn(bytes_of(*n), static_cast<int>(n->size()), nullptr));
  const Bignum bn_e(BN_bin2bn(bytes_of(*e), static_cast<int>(e->size()), nullptr));
  if (!bn_n || !bn_e || BN_num_bits(bn_n.get()) < kMinRsaBits) return nullptr;
  const ParamBld bld(OSSL_PARAM_BLD_new());
  if (!bld || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, bn_n.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, bn_e.get()) != 1)
    return nullptr;
  return from_params("RSA", bld.get());
}

std::shared_ptr<EVP_PKEY> ec_key(const boost::json::object& o, const EcCurve& curve) {
  const auto x = decoded_member(o, "x");
  const auto y = decoded_member(o, "y");
  if (!x || !y || x->size() != curve.coordinate || y->size() != curve.coordinate) return nullptr;
  std::string point = "\x04";  // uncompressed
  point += *x;
  point += *y;
  const ParamBld bld(OSSL_PARAM_BLD_new());
  if (!bld || OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, curve.group, 0) != 1 ||
      OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()) != 1)
    return nullptr;
  // The import refuses a point that is not on the curve.
  return from_params("EC", bld.get());
}

std::shared_ptr<EVP_PKEY> okp_key(const boost::json::object& o, int type, std::size_t size) {
  const auto x = decoded_member(o, "x");
  if (!x || x->size() != size) return nullptr;
  return shared_key(EVP_PKEY_new_raw_public_key(type, nullptr, bytes_of(*x), x->size()));
}

bool is_rsa_algorithm(JwsAlgorithm a) { return a <= JwsAlgorithm::Ps512; }

const EVP_MD* digest_of(JwsAlgorithm a) {
  switch (a) {
    case JwsAlgorithm::Rs256: case JwsAlgorithm::Ps256: case JwsAlgorithm::Es256: return EVP_sha256();
    case JwsAlgorithm::Rs384: case JwsAlgorithm::Ps384: case JwsAlgorithm::Es384: return EVP_sha384();
    case JwsAlgorithm::Rs512: case JwsAlgorithm::Ps512: case JwsAlgorithm::Es512: return EVP_sha512();
    case JwsAlgorithm::EdDsa: return nullptr;  // EdDSA hashes by itself
  }
  return nullptr;
}

// JWS carries R || S; OpenSSL verifies the DER form.
std::optional<std::string> ecdsa_der(std::string_view raw, std::size_t coordinate) {
  if (raw.size() != 2 * coordinate) return std::nullopt;
  EcdsaSig sig(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(bytes_of(raw), static_cast<int>(coordinate), nullptr);
  BIGNUM* s = BN_bin2bn(bytes_of(raw.substr(coordinate)), static_cast<int>(coordinate), nullptr);
  if (!sig || r == nullptr || s == nullptr || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return std::nullopt;
  }
  const int length = i2d_ECDSA_SIG(sig.get(), nullptr);
  if (length <= 0) return std::nullopt;
  std::string der(static_cast<std::size_t>(length), '\0');
  auto* out = reinterpret_cast<unsigned char*>(der.data());
  if (i2d_ECDSA_SIG(sig.get(), &out) != length) return std::nullopt;
  return der;
}

}  // namespace

std::optional<JwsAlgorithm> jws_algorithm_from_text(std::string_view text) {
  for (std::size_t i = 0; i < kAlgorithmNames.size(); ++i)
    if (kAlgorithmNames[i] == text) return static_cast<JwsAlgorithm>(i);
  return std::nullopt;
}

std::string_view jws_algorithm_text(JwsAlgorithm alg) { return kAlgorithmNames[static_cast<std::size_t>(alg)]; }

struct JwkReader {
  static std::optional<Jwk> read(const boost::json::value& value) {
    const boost::json::object* o = value.if_object();
    if (o == nullptr || !common_parameters_fit(*o)) return std::nullopt;
    const auto kty = string_member(*o, "kty");
    if (!kty) return std::nullopt;
    std::optional<JwsAlgorithm> named;
    if (const auto alg = string_member(*o, "alg")) {
      named = jws_algorithm_from_text(*alg);
      if (!named) return std::nullopt;
    }

    std::shared_ptr<EVP_PKEY> key;
    JwsAlgorithm pinned;
    if (*kty == "RSA") {
      if (named && !is_rsa_algorithm(*named)) return std::nullopt;
      pinned = named.value_or(JwsAlgorithm::Rs256);
      key = rsa_key(*o);
    } else if (*kty == "EC") {
      const auto crv = string_member(*o, "crv");
      const EcCurve* curve = nullptr;
      for (const EcCurve& c : kEcCurves)
        if (crv && *crv == c.crv) curve = &c;
      if (curve == nullptr || (named && *named != curve->algorithm)) return std::nullopt;
      pinned = curve->algorithm;
      key = ec_key(*o, *curve);
    } else if (*kty == "OKP") {
      const auto crv = string_member(*o, "crv");
      if (!crv || (named && *named != JwsAlgorithm::EdDsa)) return std::nullopt;
      pinned = JwsAlgorithm::EdDsa;
      if (*crv == "Ed25519") {
        key = okp_key(*o, EVP_PKEY_ED25519, 32);
      } else if (*crv == "Ed448") {
        key = okp_key(*o, EVP_PKEY_ED448, 57);
      } else {
        return std::nullopt;  // X25519 and X448 agree on keys; they do not sign
      }
    } else {
      return std::nullopt;  // "oct" among them: see the header
    }
    if (!key) return std::nullopt;

    Jwk jwk{std::nullopt, JwkVerificationKey(std::move(key), pinned)};
    if (const auto kid = string_member(*o, "kid")) jwk.kid = std::string(*kid);
    return jwk;
  }
};

std::optional<Jwk> read_jwk(const boost::json::value& value) { return JwkReader::read(value); }

bool JwkVerificationKey::verify(std::string_view alg, std::string_view signing_input,
                                std::string_view signature) const {
  if (jws_algorithm_from_text(alg) != algorithm_) return false;
  std::string der;
  if (algorithm_ >= JwsAlgorithm::Es256 && algorithm_ <= JwsAlgorithm::Es512) {
    const std::size_t coordinate = kEcCurves[static_cast<std::size_t>(algorithm_) -
                                             static_cast<std::size_t>(JwsAlgorithm::Es256)].coordinate;
    auto converted = ecdsa_der(signature, coordinate);
    if (!converted) return false;
    der = std::move(*converted);
    signature = der;
  }
  const MdCtx ctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX* pctx = nullptr;
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), &pctx, digest_of(algorithm_), nullptr, key_.get()) != 1) return false;
  if (algorithm_ >= JwsAlgorithm::Ps256 && algorithm_ <= JwsAlgorithm::Ps512) {
    // RFC 7518 section 3.5: MGF1 with the same hash, a salt as long as the hash.
    if (EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) != 1 ||
        EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST) != 1)
      return false;
  }
  return EVP_DigestVerify(ctx.get(), bytes_of(signature), signature.size(), bytes_of(signing_input),
                          signing_input.size()) == 1;
}

}  // namespace rux
