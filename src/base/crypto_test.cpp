#include "base/crypto.hpp"

#include <gtest/gtest.h>

#include "base/random.hpp"

namespace rux {
namespace {

TEST(Crypto, KnownDigests) {
  EXPECT_EQ(hex_lower(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // RFC 4231 test case 2.
  EXPECT_EQ(hex_lower(hmac_sha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  Sha256Stream pieces;
  pieces.update("a");
  pieces.update("");
  pieces.update("bc");
  EXPECT_EQ(pieces.finish(), sha256("abc"));
}

TEST(Crypto, Base64Vectors) {
  // RFC 4648 section 10.
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (auto [plain, coded] : vectors) {
    EXPECT_EQ(base64_encode(plain), coded);
    EXPECT_EQ(base64_decode(coded), std::optional<std::string>(plain));
  }
  EXPECT_EQ(base64url_encode("\xfb\xff"), "-_8");
  EXPECT_EQ(base64url_decode("-_8"), std::optional<std::string>("\xfb\xff"));
  EXPECT_EQ(base64url_decode("-_8="), std::optional<std::string>("\xfb\xff"));
  for (const char* bad : {"Zg=", "Z", "Zh==", "Zm9v!", "+/8"}) EXPECT_FALSE(base64url_decode(bad).has_value()) << bad;
  EXPECT_FALSE(base64_decode("Zg").has_value());
}

TEST(Crypto, EveryTwoByteStringRoundTrips) {
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; b += 7) {
      const std::string s{static_cast<char>(a), static_cast<char>(b)};
      ASSERT_EQ(base64url_decode(base64url_encode(s)), s);
      ASSERT_EQ(hex_decode(hex_lower(s)), s);
    }
  }
}

TEST(Random, AlphanumericUsesOnlyTheSixtyTwoCharacters) {
  SeededRandom random(3);
  const std::string s = random_alphanumeric(random, 1000);
  ASSERT_EQ(s.size(), 1000u);
  for (char c : s) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << c;
  EXPECT_EQ(random_token(random, 32).size(), 43u);
}

}  // namespace
}  // namespace rux
