#include "core/integrations/platform_signing_key.hpp"

#include <openssl/evp.h>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "base/crypto.hpp"

namespace rux {
namespace {

// The public half of a fresh Ed25519 key as a key-set entry (no `kid`).
boost::json::object ed25519_entry() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  unsigned char raw[32];
  std::size_t length = sizeof raw;
  EXPECT_EQ(EVP_PKEY_get_raw_public_key(key, raw, &length), 1);
  EVP_PKEY_free(key);
  return {{"kty", "OKP"},
          {"crv", "Ed25519"},
          {"x", base64url_encode(std::string_view(reinterpret_cast<char*>(raw), length))}};
}

TEST(PlatformSigningKey, ReadsKidEndorsementsAndKey) {
  const boost::json::object base = ed25519_entry();
  auto with = [&](std::string_view extra) {
    boost::json::object o = base;
    const boost::json::value parsed = boost::json::parse(extra);
    for (const auto& [k, v] : parsed.as_object()) o[k] = v;
    return boost::json::value(o);
  };
  struct Case {
    std::string_view name;
    boost::json::value entry;
    std::optional<std::vector<std::string>> endorsements;  // none: no key
  };
  const Case cases[] = {
      {"with kid", with(R"({"kid":"k1","endorsements":["msteams","skype"]})"),
       std::vector<std::string>{"msteams", "skype"}},
      {"no kid", with(R"({"endorsements":["msteams"]})"), std::nullopt},
      {"kid not a string", with(R"({"kid":1})"), std::nullopt},
      {"endorsements a string", with(R"({"kid":"k1","endorsements":"msteams"})"), std::vector<std::string>{}},
      {"endorsements mixed", with(R"({"kid":"k1","endorsements":[1,"msteams",null,["x"]]})"),
       std::vector<std::string>{"msteams"}},
      {"no endorsements", with(R"({"kid":"k1"})"), std::vector<std::string>{}},
      {"symmetric key", boost::json::parse(R"({"kty":"oct","k":"c2VjcmV0","kid":"k1","alg":"HS256"})"), std::nullopt},
      {"not an object", boost::json::parse(R"(["k1"])"), std::nullopt},
  };
  for (const Case& c : cases) {
    const auto key = read_platform_signing_key(c.entry);
    ASSERT_EQ(key.has_value(), c.endorsements.has_value()) << c.name;
    if (!key) continue;
    EXPECT_EQ(key->kid, "k1") << c.name;
    EXPECT_EQ(key->endorsements, *c.endorsements) << c.name;
    EXPECT_EQ(key->key.algorithm(), JwsAlgorithm::EdDsa) << c.name;
  }
  EXPECT_EQ(string_entries(boost::json::array{}), std::vector<std::string>{});
}

}  // namespace
}  // namespace rux
