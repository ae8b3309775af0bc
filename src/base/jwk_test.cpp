#include "base/jwk.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "base/crypto.hpp"

namespace rux {
namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// A fresh key pair of the kind, and its public half as JWK members.
struct TestKey {
  KeyPtr key{nullptr, EVP_PKEY_free};
  boost::json::object jwk;
};

std::string b64(const std::string& bytes) { return base64url_encode(bytes); }

std::string bn_param(EVP_PKEY* key, const char* name) {
  BIGNUM* bn = nullptr;
  EXPECT_EQ(EVP_PKEY_get_bn_param(key, name, &bn), 1);
  std::string out(static_cast<std::size_t>(BN_num_bytes(bn)), '\0');
  BN_bn2bin(bn, reinterpret_cast<unsigned char*>(out.data()));
  BN_free(bn);
  return out;
}

TestKey rsa_key(unsigned bits) {
  TestKey k;
  k.key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits)));
  k.jwk = {{"kty", "RSA"}, {"n", b64(bn_param(k.key.get(), OSSL_PKEY_PARAM_RSA_N))},
           {"e", b64(bn_param(k.key.get(), OSSL_PKEY_PARAM_RSA_E))}};
  return k;
}

TestKey ec_key(const char* group, const char* crv, std::size_t size) {
  TestKey k;
  k.key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", group));
  unsigned char point[200];
  std::size_t length = 0;
  EXPECT_EQ(EVP_PKEY_get_octet_string_param(k.key.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &length), 1);
  EXPECT_EQ(length, 1 + 2 * size);
  const std::string raw(reinterpret_cast<const char*>(point) + 1, length - 1);
  k.jwk = {{"kty", "EC"}, {"crv", crv}, {"x", b64(raw.substr(0, size))}, {"y", b64(raw.substr(size))}};
  return k;
}

TestKey ed25519_key() {
  TestKey k;
  k.key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  unsigned char raw[32];
  std::size_t length = sizeof raw;
  EXPECT_EQ(EVP_PKEY_get_raw_public_key(k.key.get(), raw, &length), 1);
  k.jwk = {{"kty", "OKP"}, {"crv", "Ed25519"}, {"x", b64(std::string(reinterpret_cast<char*>(raw), length))}};
  return k;
}

// The JWS signature of `input` under the algorithm (ECDSA as raw R || S).
std::string sign(EVP_PKEY* key, std::string_view alg, std::string_view input) {
  const EVP_MD* md = nullptr;
  if (alg.ends_with("256")) md = EVP_sha256();
  if (alg.ends_with("384")) md = EVP_sha384();
  if (alg.ends_with("512")) md = EVP_sha512();
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pctx = nullptr;
  EXPECT_EQ(EVP_DigestSignInit(ctx, &pctx, md, nullptr, key), 1);
  if (alg.starts_with("PS")) {
    EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING);
    EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST);
  }
  std::size_t length = 0;
  const auto* in = reinterpret_cast<const unsigned char*>(input.data());
  EXPECT_EQ(EVP_DigestSign(ctx, nullptr, &length, in, input.size()), 1);
  std::string out(length, '\0');
  EXPECT_EQ(EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(out.data()), &length, in, input.size()), 1);
  out.resize(length);
  EVP_MD_CTX_free(ctx);
  if (!alg.starts_with("ES")) return out;
  const auto* p = reinterpret_cast<const unsigned char*>(out.data());
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(out.size()));
  const int size = alg == "ES256" ? 32 : alg == "ES384" ? 48 : 66;
  std::string raw(static_cast<std::size_t>(2 * size), '\0');
  BN_bn2binpad(ECDSA_SIG_get0_r(sig), reinterpret_cast<unsigned char*>(raw.data()), size);
  BN_bn2binpad(ECDSA_SIG_get0_s(sig), reinterpret_cast<unsigned char*>(raw.data()) + size, size);
  ECDSA_SIG_free(sig);
  return raw;
}

TEST(Jwk, KeysVerifyUnderTheirPinnedAlgorithmOnly) {
  const TestKey rsa = rsa_key(2048);
  const TestKey p256 = ec_key("P-256", "P-256", 32);
  const TestKey p521 = ec_key("P-521", "P-521", 66);
  const TestKey ed = ed25519_key();
  struct Case {
    std::string_view name;
    const TestKey* key;
    std::optional<std::string_view> alg;  // the key's `alg` member
    std::string_view pinned;
  };
  const Case cases[] = {
      {"rsa without alg", &rsa, std::nullopt, "RS256"}, {"rsa RS512", &rsa, "RS512", "RS512"},
      {"rsa PS256", &rsa, "PS256", "PS256"},            {"P-256", &p256, std::nullopt, "ES256"},
      {"P-521 ES512", &p521, "ES512", "ES512"},         {"Ed25519", &ed, std::nullopt, "EdDSA"},
  };
  const std::string input = "eyJhbGciOiJub25lIn0.eyJzdWIiOiJ4In0";
  for (const Case& c : cases) {
    boost::json::object members = c.key->jwk;
    members["kid"] = "k1";
    if (c.alg) members["alg"] = *c.alg;
    const auto jwk = read_jwk(members);
    ASSERT_TRUE(jwk) << c.name;
    EXPECT_EQ(jwk->kid, "k1");
    EXPECT_EQ(jws_algorithm_text(jwk->key.algorithm()), c.pinned) << c.name;
    const std::string signature = sign(c.key->key.get(), c.pinned, input);
    EXPECT_TRUE(jwk->key.verify(c.pinned, input, signature)) << c.name;
    EXPECT_FALSE(jwk->key.verify(c.pinned, input + "x", signature)) << c.name;
    for (std::string_view other : {"RS256", "RS384", "PS256", "ES256", "ES512", "EdDSA", "HS256", "none", ""})
      if (other != c.pinned) {
        EXPECT_FALSE(jwk->key.verify(other, input, signature)) << c.name << " as " << other;
      }
  }
  // No `kid` is still a key; whether it is usable is the caller's rule.
  EXPECT_TRUE(read_jwk(rsa.jwk));
  EXPECT_FALSE(read_jwk(rsa.jwk)->kid);
}

TEST(Jwk, RefusesWhatIsNoUsableVerificationKey) {
  const TestKey rsa = rsa_key(2048);
  const TestKey small = rsa_key(1024);
  const TestKey p256 = ec_key("P-256", "P-256", 32);
  const TestKey ed = ed25519_key();
  auto with = [](boost::json::object o, std::string_view key, boost::json::value v) {
    o[key] = std::move(v);
    return o;
  };
  auto without = [](boost::json::object o, std::string_view key) {
    o.erase(key);
    return o;
  };
  std::string off_curve = *base64url_decode(p256.jwk.at("y").as_string());
  off_curve[5] = static_cast<char>(off_curve[5] ^ 1);
  struct Case {
    std::string_view name;
    boost::json::value value;
  };
  const Case cases[] = {
      {"not an object", boost::json::value("RSA")},
      {"symmetric key", boost::json::object{{"kty", "oct"}, {"k", "c2VjcmV0"}, {"kid", "k"}}},
      {"symmetric key with HS256", boost::json::object{{"kty", "oct"}, {"k", "c2VjcmV0"}, {"alg", "HS256"}}},
      {"rsa with HS256", with(rsa.jwk, "alg", "HS256")},
      {"rsa with ES256", with(rsa.jwk, "alg", "ES256")},
      {"rsa with none", with(rsa.jwk, "alg", "none")},
      {"P-256 with ES384", with(p256.jwk, "alg", "ES384")},
      {"Ed25519 with RS256", with(ed.jwk, "alg", "RS256")},
      {"rsa under 2048 bits", small.jwk},
      {"no kty", without(rsa.jwk, "kty")},
      {"unknown kty", with(rsa.jwk, "kty", "DSA")},
      {"no modulus", without(rsa.jwk, "n")},
      {"padded exponent", with(rsa.jwk, "e", "AQAB====")},
      {"modulus not base64url", with(rsa.jwk, "n", "a+b/")},
      {"unknown curve", with(p256.jwk, "crv", "P-192")},
      {"X25519", with(ed.jwk, "crv", "X25519")},
      {"point off the curve", with(p256.jwk, "y", boost::json::string(base64url_encode(off_curve)))},
      {"short coordinate", with(p256.jwk, "x", "AAAA")},
      {"kid not a string", with(rsa.jwk, "kid", 7)},
      {"x5c not strings", with(rsa.jwk, "x5c", boost::json::array{1})},
      {"key_ops not a list", with(rsa.jwk, "key_ops", "verify")},
  };
  for (const Case& c : cases) EXPECT_FALSE(read_jwk(c.value)) << c.name;
  EXPECT_TRUE(read_jwk(with(with(rsa.jwk, "x5c", boost::json::array{"MIIB"}), "use", "sig")));
}

}  // namespace
}  // namespace rux
