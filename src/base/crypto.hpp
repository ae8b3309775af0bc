// Hashes, MACs and encodings on OpenSSL: SHA-256, HMAC-SHA-256, hex, base64 and
// base64url. Inputs are bytes held in string_views; digests are fixed arrays so the
// common path allocates nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rux {

using Sha256Digest = std::array<std::uint8_t, 32>;

[[nodiscard]] Sha256Digest sha256(std::string_view data);
// A SHA-256 fed piece by piece, for content that streams past.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;
  void update(std::string_view data);
  // The digest of everything fed; the stream is spent afterwards.
  [[nodiscard]] Sha256Digest finish();

 private:
  void* ctx_;
};

[[nodiscard]] Sha256Digest hmac_sha256(std::string_view key, std::string_view data);

// Compares in time independent of where the inputs first differ.
[[nodiscard]] bool constant_time_equal(std::string_view a, std::string_view b) noexcept;

[[nodiscard]] std::string hex_lower(std::string_view bytes);
[[nodiscard]] inline std::string hex_lower(const Sha256Digest& d) {
  return hex_lower(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}
[[nodiscard]] std::optional<std::string> hex_decode(std::string_view text);

// RFC 4648 base64 with padding, and base64url without padding.
[[nodiscard]] std::string base64_encode(std::string_view bytes);
[[nodiscard]] std::optional<std::string> base64_decode(std::string_view text);
[[nodiscard]] std::string base64url_encode(std::string_view bytes);
// Accepts base64url with or without padding.
[[nodiscard]] std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace rux
