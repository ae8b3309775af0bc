#include "local/minisign.hpp"

#include <memory>
#include <optional>
#include <vector>

#include <openssl/evp.h>

#include "base/crypto.hpp"

namespace rux::local {

namespace {

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    auto line = text.substr(pos, end - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    pos = end + 1;
  }
  return out;
}

// The file text: given as is, or Base64 of it.
std::optional<std::string> file_text(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  if (text.starts_with("untrusted comment:")) return std::string(text);
  auto decoded = base64_decode(text);
  if (!decoded || !decoded->starts_with("untrusted comment:")) return std::nullopt;
  return decoded;
}

bool ed25519_verify(const std::array<std::uint8_t, 32>& public_key, std::string_view signature,
                    std::string_view message) {
  if (signature.size() != 64) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()), EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

std::optional<std::string> blake2b512(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_blake2b512(), nullptr) != 1) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(digest), size);
}

}  // namespace

std::expected<MinisignPublicKey, std::string> read_minisign_public_key(std::string_view text) {
  const auto file = file_text(text);
  const auto lines = file ? lines_of(*file) : std::vector<std::string_view>{};
  const auto raw = lines.size() >= 2 ? base64_decode(lines[1]) : std::nullopt;
  if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed") return std::unexpected("the update key is not a minisign public key");
  MinisignPublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key, std::string_view signature,
                                                 std::string_view data) {
  const auto file = file_text(signature);
  const auto lines = file ? lines_of(*file) : std::vector<std::string_view>{};
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (lines.size() < 4 || !lines[2].starts_with(kTrusted)) return std::unexpected("the signature is not a minisign signature");
  const auto raw = base64_decode(lines[1]);
  const auto global = base64_decode(lines[3]);
  if (!raw || raw->size() != 74 || !global || global->size() != 64) {
    return std::unexpected("the signature is not a minisign signature");
  }
  const std::string_view algorithm = std::string_view(*raw).substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") return std::unexpected("the signature uses an unknown algorithm");
  if (!std::equal(key.key_id.begin(), key.key_id.end(), raw->begin() + 2)) {
    return std::unexpected("the signature was made with another key");
  }
  const std::string_view sig = std::string_view(*raw).substr(10, 64);
  std::optional<std::string> digest;
  if (algorithm == "ED") {
    digest = blake2b512(data);
    if (!digest) return std::unexpected("the signature could not be checked");
  }
  if (!ed25519_verify(key.key, sig, digest ? std::string_view(*digest) : data)) {
    return std::unexpected("the signature does not match the update");
  }
  std::string signed_comment(sig);
  signed_comment += lines[2].substr(kTrusted.size());
  if (!ed25519_verify(key.key, *global, signed_comment)) {
    return std::unexpected("the signature's trusted comment does not match");
  }
  return {};
}

}  // namespace rux::local
