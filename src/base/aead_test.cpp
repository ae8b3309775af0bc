#include "base/aead.hpp"

#include <gtest/gtest.h>

#include "base/crypto.hpp"
#include "base/random.hpp"

namespace rux {
namespace {

AesGcmKey key_of(std::string_view hex) { return *AesGcmKey::from_bytes(*hex_decode(hex)); }

AesGcmNonce nonce_of(std::string_view hex) {
  const std::string bytes = *hex_decode(hex);
  AesGcmNonce nonce{};
  std::copy(bytes.begin(), bytes.end(), nonce.begin());
  return nonce;
}

// The AES-256 cases of the GCM paper (McGrew and Viega, test cases 13, 14, 16).
TEST(AesGcm, PublishedVectors) {
  struct Case {
    std::string_view key, nonce, plaintext, associated, ciphertext, tag;
  };
  const std::string zeros(64, '0');
  const Case cases[] = {
      {zeros, "000000000000000000000000", "", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
      {zeros, "000000000000000000000000", "00000000000000000000000000000000", "", "cea7403d4d606b6e074ec5d3baf39d18",
       "d0d1c8a799996bf0265b98b5d48ab919"},
      {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
       "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657"
       "ba637b39",
       "feedfacedeadbeeffeedfacedeadbeefabaddad2",
       "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a"
       "0abcc9f662",
       "76fc6ece0f4e1768cddf8853bb2d551b"},
  };
  for (const Case& c : cases) {
    const AesGcmKey key = key_of(c.key);
    const std::string plaintext = *hex_decode(c.plaintext);
    const std::string associated = *hex_decode(c.associated);
    auto sealed = aes_gcm_encrypt(key, nonce_of(c.nonce), plaintext, associated);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(hex_lower(*sealed), std::string(c.ciphertext) + std::string(c.tag));
    EXPECT_EQ(aes_gcm_decrypt(key, nonce_of(c.nonce), *sealed, associated), plaintext);
  }
}

TEST(SealedText, OpensOnlyWithItsKeyAndAssociatedText) {
  SeededRandom random(11);
  const AesGcmKey key = *AesGcmKey::from_bytes(std::string(32, 'k'));
  const AesGcmKey other = *AesGcmKey::from_bytes(std::string(32, 'K'));

  const auto first = seal_secret(key, random, R"({"to":"a@example.com"})", "mail-1");
  const auto second = seal_secret(key, random, R"({"to":"a@example.com"})", "mail-1");
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);  // a fresh nonce each time
  EXPECT_EQ(open_sealed(key, *first, "mail-1"), R"({"to":"a@example.com"})");
  EXPECT_EQ(open_sealed(key, *second, "mail-1"), R"({"to":"a@example.com"})");
  EXPECT_EQ(first->find_first_of("+/="), std::string::npos);

  // 28 bytes for an empty plaintext: 38 characters.
  const auto empty = seal_secret(key, random, "", "x");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 38u);
  EXPECT_EQ(open_sealed(key, *empty, "x"), "");

  std::string altered = *first;
  altered[20] = altered[20] == 'A' ? 'B' : 'A';
  struct Case {
    std::string sealed;
    const AesGcmKey* key;
    std::string_view associated;
    std::string_view failure;
  };
  const Case cases[] = {
      {*first, &key, "mail-2", kDecryptionFailed},
      {*first, &key, "", kDecryptionFailed},
      {*first, &other, "mail-1", kDecryptionFailed},
      {altered, &key, "mail-1", kDecryptionFailed},
      {first->substr(0, 32), &key, "mail-1", kDecryptionFailed},  // 24 bytes: a nonce and no whole tag
      {"AAAA", &key, "mail-1", kCiphertextTooShort},               // 3 bytes
      {"AAAAAAAAAAAAAAAA", &key, "mail-1", kCiphertextTooShort},   // 12 bytes
      {*empty + "=", &key, "x", kNotBase64Url},
      {"ab+/" + *first, &key, "mail-1", kNotBase64Url},
  };
  for (const Case& c : cases) EXPECT_EQ(open_sealed(*c.key, c.sealed, c.associated), std::unexpected(c.failure)) << c.sealed;

  EXPECT_FALSE(AesGcmKey::from_bytes(std::string(31, 'k')));
  EXPECT_FALSE(AesGcmKey::from_bytes(std::string(33, 'k')));
}

}  // namespace
}  // namespace rux
