#include "base/page_cursor.hpp"

#include "base/crypto.hpp"
#include "base/record_codec_impl.hpp"

namespace rux {
namespace {

struct CursorBody {
  std::string k;
};
constexpr auto describe(codec::Tag<CursorBody>) { return codec::record("CursorBody", codec::field("k", &CursorBody::k)); }

}  // namespace
}  // namespace rux

RUX_RECORD_CODEC(rux::CursorBody)

namespace rux {
namespace {

AppError invalid_cursor() { return AppError::make(422, "validation_failed", "invalid cursor"); }

bool is_url_safe(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Base64url without padding whose last character carries no stray bits: the decoder
// accepts padding and is lenient about those bits, which would give one resume text
// many cursors.
std::optional<std::string> strict_base64url_decode(std::string_view text) {
  for (char c : text)
    if (!is_url_safe(c)) return std::nullopt;
  if (text.size() % 4 == 1) return std::nullopt;
  auto bytes = base64url_decode(text);
  if (!bytes) return std::nullopt;
  if (base64url_encode(*bytes) != text) return std::nullopt;
  return bytes;
}

}  // namespace

std::string encode_cursor(std::string_view resume) {
  return base64url_encode(write_record(CursorBody{std::string(resume)}));
}

Result<std::string> decode_cursor(std::string_view cursor) {
  const auto bytes = strict_base64url_decode(cursor);
  if (!bytes) return std::unexpected(invalid_cursor());
  // The record reader skips other members, refuses a repeated `k` and reads the
  // one-element array form.
  auto body = read_record<CursorBody>(*bytes);
  if (!body) return std::unexpected(invalid_cursor());
  return std::move(body->k);
}

}  // namespace rux
