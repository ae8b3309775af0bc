// AES-256-GCM sealing of secrets into text, on OpenSSL.
//
// A sealed text is the base64url (no padding) of a fresh 12-byte nonce, the ciphertext
// and the 16-byte tag, in that order. The associated text binds a sealed text to what
// it belongs to (an e-mail's id, a session, a vault label): it is authenticated, never
// stored, so a sealed text moved beside another id no longer opens. The text names no
// key: whoever opens it must know which key sealed it.
//
// The vault's sealer and the e-mail sealer both seal this way; the keys, their storage
// and their versions are theirs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace rux {

class Random;

inline constexpr std::size_t kAesGcmKeyBytes = 32;
inline constexpr std::size_t kAesGcmNonceBytes = 12;
inline constexpr std::size_t kAesGcmTagBytes = 16;

// Failure texts.
inline constexpr std::string_view kEncryptionFailed = "encryption failed";
inline constexpr std::string_view kCiphertextTooShort = "ciphertext too short";
inline constexpr std::string_view kDecryptionFailed = "decryption failed";
inline constexpr std::string_view kNotBase64Url = "invalid base64url text";

// A 256-bit key. Read-only once made; shared freely between threads. Wiped when it goes.
class AesGcmKey {
 public:
  // None unless `bytes` holds exactly 32 bytes.
  [[nodiscard]] static std::optional<AesGcmKey> from_bytes(std::string_view bytes);

  AesGcmKey(const AesGcmKey&) = default;
  AesGcmKey& operator=(const AesGcmKey&) = default;
  ~AesGcmKey();

  [[nodiscard]] const std::uint8_t* data() const { return bytes_.data(); }

 private:
  AesGcmKey() = default;
  std::array<std::uint8_t, kAesGcmKeyBytes> bytes_{};
};

using AesGcmNonce = std::array<std::uint8_t, kAesGcmNonceBytes>;

// ciphertext || tag of `plaintext` under `nonce`, with `associated` authenticated.
// Fails with "encryption failed" beyond GCM's limits or when OpenSSL refuses.
[[nodiscard]] std::expected<std::string, std::string_view> aes_gcm_encrypt(const AesGcmKey& key,
                                                                           const AesGcmNonce& nonce,
                                                                           std::string_view plaintext,
                                                                           std::string_view associated);
// The plaintext of ciphertext || tag; "decryption failed" when the tag does not match
// (another key, another associated text, an altered byte) or the input is shorter than
// a tag.
[[nodiscard]] std::expected<std::string, std::string_view> aes_gcm_decrypt(const AesGcmKey& key,
                                                                           const AesGcmNonce& nonce,
                                                                           std::string_view ciphertext_and_tag,
                                                                           std::string_view associated);

// The sealed text of `plaintext`, with a nonce drawn from `random` (the operating
// system's generator outside tests).
[[nodiscard]] std::expected<std::string, std::string_view> seal_secret(const AesGcmKey& key, Random& random,
                                                                       std::string_view plaintext,
                                                                       std::string_view associated);

// The plaintext of a sealed text. Text that is not unpadded base64url fails with
// "invalid base64url text"; 12 bytes or fewer with "ciphertext too short"; anything
// that does not authenticate with "decryption failed".
[[nodiscard]] std::expected<std::string, std::string_view> open_sealed(const AesGcmKey& key, std::string_view sealed,
                                                                       std::string_view associated);

}  // namespace rux
