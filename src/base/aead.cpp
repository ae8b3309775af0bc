#include "base/aead.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>
#include <memory>

#include "base/crypto.hpp"
#include "base/random.hpp"

namespace rux {
namespace {

// GCM's own limits: 2^39 - 256 bits of plaintext, 2^64 - 1 bits of associated data.
constexpr std::uint64_t kMaxPlaintextBytes = (std::uint64_t{1} << 36) - 32;
constexpr std::uint64_t kMaxAssociatedBytes = (std::uint64_t{1} << 61) - 1;

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* bytes_of(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// OpenSSL counts lengths in int: feed longer inputs in pieces.
constexpr std::size_t kChunk = INT_MAX / 2;

bool add_associated(EVP_CIPHER_CTX* ctx, std::string_view associated) {
  int len = 0;
  for (std::size_t at = 0; at < associated.size(); at += kChunk) {
    const std::string_view part = associated.substr(at, kChunk);
    if (EVP_CipherUpdate(ctx, nullptr, &len, bytes_of(part), static_cast<int>(part.size())) != 1) return false;
  }
  return true;
}

bool transform(EVP_CIPHER_CTX* ctx, std::string_view in, unsigned char* out) {
  int len = 0;
  for (std::size_t at = 0; at < in.size(); at += kChunk) {
    const std::string_view part = in.substr(at, kChunk);
    if (EVP_CipherUpdate(ctx, out + at, &len, bytes_of(part), static_cast<int>(part.size())) != 1) return false;
  }
  return true;
}

Ctx start(const AesGcmKey& key, const AesGcmNonce& nonce, bool encrypt) {
  Ctx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return nullptr;
  // 12-byte nonces are GCM's default length: no IV length to set.
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data(), encrypt ? 1 : 0) != 1)
    return nullptr;
  return ctx;
}

}  // namespace

std::optional<AesGcmKey> AesGcmKey::from_bytes(std::string_view bytes) {
  if (bytes.size() != kAesGcmKeyBytes) return std::nullopt;
  AesGcmKey key;
  std::copy(bytes.begin(), bytes.end(), key.bytes_.begin());
  return key;
}

AesGcmKey::~AesGcmKey() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

std::expected<std::string, std::string_view> aes_gcm_encrypt(const AesGcmKey& key, const AesGcmNonce& nonce,
                                                             std::string_view plaintext, std::string_view associated) {
  if (plaintext.size() > kMaxPlaintextBytes || associated.size() > kMaxAssociatedBytes)
    return std::unexpected(kEncryptionFailed);
  const Ctx ctx = start(key, nonce, true);
  std::string out(plaintext.size() + kAesGcmTagBytes, '\0');
  int len = 0;
  if (!ctx || !add_associated(ctx.get(), associated) || !transform(ctx.get(), plaintext, bytes_of(out)) ||
      EVP_CipherFinal_ex(ctx.get(), bytes_of(out) + plaintext.size(), &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kAesGcmTagBytes),
                          bytes_of(out) + plaintext.size()) != 1)
    return std::unexpected(kEncryptionFailed);
  return out;
}

std::expected<std::string, std::string_view> aes_gcm_decrypt(const AesGcmKey& key, const AesGcmNonce& nonce,
                                                             std::string_view ciphertext_and_tag,
                                                             std::string_view associated) {
  if (ciphertext_and_tag.size() < kAesGcmTagBytes) return std::unexpected(kDecryptionFailed);
  const std::string_view ciphertext = ciphertext_and_tag.substr(0, ciphertext_and_tag.size() - kAesGcmTagBytes);
  std::string tag(ciphertext_and_tag.substr(ciphertext.size()));
  const Ctx ctx = start(key, nonce, false);
  std::string out(ciphertext.size(), '\0');
  int len = 0;
  // The tag is checked by the final step, in constant time; nothing is answered before.
  if (!ctx || !add_associated(ctx.get(), associated) || !transform(ctx.get(), ciphertext, bytes_of(out)) ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kAesGcmTagBytes), tag.data()) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), bytes_of(out) + ciphertext.size(), &len) != 1) {
    OPENSSL_cleanse(out.data(), out.size());
    return std::unexpected(kDecryptionFailed);
  }
  return out;
}

std::expected<std::string, std::string_view> seal_secret(const AesGcmKey& key, Random& random,
                                                         std::string_view plaintext, std::string_view associated) {
  AesGcmNonce nonce;
  random.fill(nonce);
  auto sealed = aes_gcm_encrypt(key, nonce, plaintext, associated);
  if (!sealed) return std::unexpected(sealed.error());
  std::string bytes(reinterpret_cast<const char*>(nonce.data()), nonce.size());
  bytes += *sealed;
  return base64url_encode(bytes);
}

std::expected<std::string, std::string_view> open_sealed(const AesGcmKey& key, std::string_view sealed,
                                                         std::string_view associated) {
  // One spelling per sealed text: padding is refused (the decoder itself takes it).
  const auto bytes = sealed.find('=') == std::string_view::npos ? base64url_decode(sealed) : std::nullopt;
  if (!bytes) return std::unexpected(kNotBase64Url);
  if (bytes->size() <= kAesGcmNonceBytes) return std::unexpected(kCiphertextTooShort);
  AesGcmNonce nonce;
  std::copy_n(bytes->begin(), kAesGcmNonceBytes, reinterpret_cast<char*>(nonce.data()));
  return aes_gcm_decrypt(key, nonce, std::string_view(*bytes).substr(kAesGcmNonceBytes), associated);
}

}  // namespace rux
