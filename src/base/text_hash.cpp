#include "base/text_hash.hpp"

#include <array>
#include <cstdint>

#include "base/crypto.hpp"
#include "base/uuid.hpp"

namespace rux {

namespace {

std::string uuid_of_digest(const Sha256Digest& d, std::uint8_t version) {
  Uuid u;
  for (std::size_t i = 0; i < 16; ++i) u.bytes[i] = d[i];
  u.bytes[6] = static_cast<std::uint8_t>((u.bytes[6] & 0x0F) | (version << 4));
  u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3F) | 0x80);
  return u.to_string();
}

bool is_identifier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string sha256_hex(std::string_view bytes) { return hex_lower(sha256(bytes)); }

std::string uuid_from_text(std::string_view text) { return uuid_of_digest(sha256(text), 4); }

std::string client_message_uuid(std::string_view first, std::string_view second) {
  std::string text;
  text.reserve(first.size() + 1 + second.size());
  text.append(first).append("\n").append(second);
  return uuid_of_digest(sha256(text), 8);
}

void push_identifier_chars(std::string& out, std::string_view text, std::size_t budget) {
  std::size_t pushed = 0;
  for (char c : text) {
    if (pushed == budget) return;
    if (!is_identifier_char(c)) continue;
    out += c;
    ++pushed;
  }
}

bool is_provider_failure_code(std::string_view code) {
  return code == "model_unavailable" || code == "provider_auth_failed" || code == "provider_request_rejected";
}

bool is_text_extractable_type(std::string_view content_type) {
  static constexpr std::array<std::string_view, 4> kTypes = {
      "application/pdf",
      "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
      "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
      "application/vnd.openxmlformats-officedocument.presentationml.presentation",
  };
  for (auto t : kTypes)
    if (t == content_type) return true;
  return false;
}

bool is_text_content_type(std::string_view content_type) {
  static constexpr std::array<std::string_view, 6> kTypes = {"application/json", "application/x-ipynb+json",
                                                             "application/xml",  "image/svg+xml",
                                                             "application/sql",  "application/yaml"};
  if (content_type.starts_with("text/")) return true;
  for (auto t : kTypes)
    if (t == content_type) return true;
  return false;
}

}  // namespace rux
