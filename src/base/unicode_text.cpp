#include "base/unicode_text.hpp"

#include <memory>

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>

namespace rux {

bool is_unicode_white_space(char32_t cp) noexcept {
  if (cp <= 0x20) return cp == 0x20 || (cp >= 0x09 && cp <= 0x0D);
  switch (cp) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

char32_t utf8_char_at(std::string_view text, std::size_t i, std::size_t& length) noexcept {
  const auto lead = static_cast<unsigned char>(text[i]);
  length = std::min(utf8_char_length(lead), text.size() - i);
  if (length == 1) return lead;
  char32_t cp = lead & (0x3F >> (length - 1));
  for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return cp;
}

std::string_view trim_white_space_start(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t len;
    if (!is_unicode_white_space(utf8_char_at(text, i, len))) break;
    i += len;
  }
  return text.substr(i);
}

std::string_view trim_white_space(std::string_view text) noexcept {
  text = trim_white_space_start(text);
  std::size_t end = text.size();
  while (end > 0) {
    // Step back to the lead byte of the last character.
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t len;
    if (!is_unicode_white_space(utf8_char_at(text, start, len))) break;
    end = start;
  }
  return text.substr(0, end);
}

namespace {

using CaseMapping = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

// `text` through one of ICU's full case mappings; `text` itself when ICU fails.
std::string case_mapped(std::string_view text, CaseMapping mapping) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status), &ucasemap_close);
  if (U_FAILURE(status)) return std::string(text);
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Case mapping can grow the text (up to three times in the worst case).
    std::string mapped(text.size() * (attempt == 0 ? 1 : 3) + 16, '\0');
    status = U_ZERO_ERROR;
    const int32_t n = mapping(map.get(), mapped.data(), static_cast<int32_t>(mapped.size()), text.data(),
                              static_cast<int32_t>(text.size()), &status);
    if (U_SUCCESS(status)) {
      mapped.resize(static_cast<std::size_t>(n));
      return mapped;
    }
    if (status != U_BUFFER_OVERFLOW_ERROR) break;
  }
  return std::string(text);
}

}  // namespace

std::string to_lower_full(std::string_view text) {
  bool ascii = true;
  for (char c : text) ascii &= static_cast<unsigned char>(c) < 0x80;
  std::string out(text);
  if (ascii) {
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
  }
  return case_mapped(text, &ucasemap_utf8ToLower);
}

std::string to_upper_full(std::string_view text) { return case_mapped(text, &ucasemap_utf8ToUpper); }

std::size_t count_scalars(std::string_view text) noexcept {
  std::size_t n = 0;
  for (const char ch : text)
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++n;
  return n;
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

namespace {

// A character that a debugging view of a string shows as an escape: controls, format
// and private-use characters, unassigned code points, separators other than the space,
// and combining marks that would attach to the quote before them.
bool shown_escaped(char32_t cp) {
  if (cp < 0x80) return cp < 0x20 || cp == 0x7F;
  const auto c = static_cast<UChar32>(cp);
  if (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND)) return true;
  switch (u_charType(c)) {
    case U_CONTROL_CHAR: case U_FORMAT_CHAR: case U_SURROGATE: case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED: case U_LINE_SEPARATOR: case U_PARAGRAPH_SEPARATOR: case U_SPACE_SEPARATOR:
      return true;
    default: return false;
  }
}

}  // namespace

std::string debug_quoted(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t len;
    const char32_t cp = utf8_char_at(s, i, len);
    switch (cp) {
      case 0: out += "\\0"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      default:
        if (shown_escaped(cp)) {
          out += "\\u{";
          bool started = false;
          for (int shift = 20; shift >= 0; shift -= 4) {
            const unsigned digit = (cp >> shift) & 0xF;
            if (digit != 0 || started || shift == 0) {
              out += kHex[digit];
              started = true;
            }
          }
          out += '}';
        } else {
          out.append(s.data() + i, len);
        }
    }
    i += len;
  }
  out += '"';
  return out;
}

}  // namespace rux
