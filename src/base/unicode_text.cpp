#include "base/unicode_text.hpp"

namespace rux {

bool is_unicode_white_space(char32_t c) noexcept {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  switch (c) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

char32_t next_scalar(std::string_view text, std::size_t& at) noexcept {
  const auto b = static_cast<unsigned char>(text[at]);
  int extra = 0;
  char32_t c = b;
  if (b >= 0xF0) {
    extra = 3;
    c = b & 0x07;
  } else if (b >= 0xE0) {
    extra = 2;
    c = b & 0x0F;
  } else if (b >= 0xC0) {
    extra = 1;
    c = b & 0x1F;
  }
  ++at;
  for (int i = 0; i < extra && at < text.size(); ++i, ++at) c = (c << 6) | (static_cast<unsigned char>(text[at]) & 0x3F);
  return c;
}

std::size_t count_scalars(std::string_view text) noexcept {
  std::size_t n = 0;
  for (const char ch : text)
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++n;
  return n;
}

std::string_view trim_unicode_white_space(std::string_view text) noexcept {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t next = start;
    if (!is_unicode_white_space(next_scalar(text, next))) break;
    start = next;
  }
  std::size_t end = text.size();
  while (end > start) {
    std::size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
    std::size_t probe = begin;
    if (!is_unicode_white_space(next_scalar(text, probe))) break;
    end = begin;
  }
  return text.substr(start, end - start);
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    // The length of the sequence the lead byte starts and the range its second byte
    // must fall in; the narrower ranges rule out overlongs, surrogates and values past
    // U+10FFFF.
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    }
    if (length == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool whole = true;
    for (std::size_t k = 1; k < length; ++k, ++j) {
      if (j >= bytes.size()) {
        whole = false;
        break;
      }
      const auto c = static_cast<unsigned char>(bytes[j]);
      const bool fits = k == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
      if (!fits) {
        whole = false;
        break;
      }
    }
    if (whole) {
      out.append(bytes.substr(i, length));
    } else {
      out += kReplacement;
    }
    i = j;
  }
  return out;
}

}  // namespace rux
