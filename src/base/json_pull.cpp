#include "base/json_pull.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>


#include "base/ascii.hpp"
#include "base/json_writer.hpp"
#include "base/unicode_text.hpp"
#include "base/utf8.hpp"

namespace rux {

std::string_view json_code_text(JsonCode code) {
  switch (code) {
    case JsonCode::EofWhileParsingList: return "EOF while parsing a list";
    case JsonCode::EofWhileParsingObject: return "EOF while parsing an object";
    case JsonCode::EofWhileParsingString: return "EOF while parsing a string";
    case JsonCode::EofWhileParsingValue: return "EOF while parsing a value";
    case JsonCode::ExpectedColon: return "expected `:`";
    case JsonCode::ExpectedListCommaOrEnd: return "expected `,` or `]`";
    case JsonCode::ExpectedObjectCommaOrEnd: return "expected `,` or `}`";
    case JsonCode::ExpectedSomeIdent: return "expected ident";
    case JsonCode::ExpectedSomeValue: return "expected value";
    case JsonCode::InvalidEscape: return "invalid escape";
    case JsonCode::InvalidNumber: return "invalid number";
    case JsonCode::NumberOutOfRange: return "number out of range";
    case JsonCode::InvalidUnicodeCodePoint: return "invalid unicode code point";
    case JsonCode::ControlCharacterWhileParsingString:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case JsonCode::KeyMustBeAString: return "key must be a string";
    case JsonCode::LoneLeadingSurrogateInHexEscape: return "lone leading surrogate in hex escape";
    case JsonCode::TrailingComma: return "trailing comma";
    case JsonCode::TrailingCharacters: return "trailing characters";
    case JsonCode::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
    case JsonCode::RecursionLimitExceeded: return "recursion limit exceeded";
  }
  return "";
}

// --- failures ----------------------------------------------------------------------

bool JsonPull::fail_at(JsonError::Kind kind, std::string_view message, std::size_t index) {
  if (failed_) return false;
  failed_ = true;
  error_.kind = kind;
  error_.message.assign(message);
  if (positions_ || kind == JsonError::Kind::Syntax) {
    // Lines are counted by line feeds; the column is the number of bytes of the line
    // before `index`.
    const std::string_view before = text_.substr(0, index);
    const std::size_t last_lf = before.rfind('\n');
    const std::size_t line_start = last_lf == std::string_view::npos ? 0 : last_lf + 1;
    std::size_t line = 1;
    for (char c : before.substr(0, line_start))
      if (c == '\n') ++line;
    error_.message += " at line ";
    error_.message += std::to_string(line);
    error_.message += " column ";
    error_.message += std::to_string(index - line_start);
  }
  return false;
}

bool JsonPull::fail(JsonCode code) { return fail_at(JsonError::Kind::Syntax, json_code_text(code), index_); }

bool JsonPull::fail_peek(JsonCode code) {
  return fail_at(JsonError::Kind::Syntax, json_code_text(code), std::min(text_.size(), index_ + 1));
}

bool JsonPull::fail_shape(std::string_view message) { return fail_at(JsonError::Kind::Shape, message, index_); }

bool JsonPull::fail_invalid_type(std::string_view expected) {
  std::string found;
  switch (parse_whitespace()) {
    case 'n':
      eat_char();
      if (!parse_ident("ull")) return false;
      found = "null";
      break;
    case 't':
      eat_char();
      if (!parse_ident("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      eat_char();
      if (!parse_ident("alse")) return false;
      found = "boolean `false`";
      break;
    case '-': {
      eat_char();
      JsonNumber n;
      if (!parse_number(false, n)) return false;
      found = json_number_unexpected(n);
      break;
    }
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': {
      JsonNumber n;
      if (!parse_number(true, n)) return false;
      found = json_number_unexpected(n);
      break;
    }
    case '"': {
      eat_char();
      std::string_view s;
      if (!parse_str(s)) return false;
      found = json_string_unexpected(s);
      break;
    }
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    case kEnd: return fail_peek(JsonCode::EofWhileParsingValue);
    default: return fail_peek(JsonCode::ExpectedSomeValue);
  }
  std::string message = "invalid type: ";
  message += found;
  message += ", expected ";
  message += expected;
  return fail_shape(message);
}

// --- literals and strings ------------------------------------------------------------

bool JsonPull::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (index_ == text_.size()) return fail(JsonCode::EofWhileParsingValue);
    if (text_[index_++] != expected) return fail(JsonCode::ExpectedSomeIdent);
  }
  return true;
}

namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

}  // namespace

bool JsonPull::decode_hex_escape(std::uint16_t& out) {
  if (index_ + 4 > text_.size()) {
    index_ = text_.size();
    return fail(JsonCode::EofWhileParsingString);
  }
  unsigned n = 0;
  for (int k = 0; k < 4; ++k) {
    const int v = hex_digit_value(text_[index_]);
    ++index_;
    if (v < 0) return fail(JsonCode::InvalidEscape);
    n = (n << 4) | static_cast<unsigned>(v);
  }
  out = static_cast<std::uint16_t>(n);
  return true;
}

bool JsonPull::parse_escape(std::string& out) {
  if (index_ == text_.size()) return fail(JsonCode::EofWhileParsingString);
  switch (text_[index_++]) {
    case '"': out += '"'; return true;
    case '\\': out += '\\'; return true;
    case '/': out += '/'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'u': break;
    default: return fail(JsonCode::InvalidEscape);
  }
  std::uint16_t n1;
  if (!decode_hex_escape(n1)) return false;
  if (n1 >= 0xDC00 && n1 <= 0xDFFF) return fail(JsonCode::LoneLeadingSurrogateInHexEscape);
  if (n1 < 0xD800 || n1 > 0xDBFF) {
    append_utf8(out, static_cast<char32_t>(n1));
    return true;
  }
  // A leading surrogate must be followed by the escape of a trailing one.
  for (char expected : {'\\', 'u'}) {
    if (index_ == text_.size()) return fail(JsonCode::EofWhileParsingString);
    const bool ok = text_[index_] == expected;
    ++index_;
    if (!ok) return fail(JsonCode::UnexpectedEndOfHexEscape);
  }
  std::uint16_t n2;
  if (!decode_hex_escape(n2)) return false;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return fail(JsonCode::LoneLeadingSurrogateInHexEscape);
  append_utf8(out, static_cast<char32_t>(((static_cast<std::uint32_t>(n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000));
  return true;
}

bool JsonPull::parse_str_slow(std::string_view& out) {
  std::size_t start = index_;
  bool copied = false;
  bool non_ascii = false;
  scratch_.clear();
  const char* data = text_.data();
  const std::size_t size = text_.size();
  for (;;) {
    index_ = json_scan_plain(data, index_, size, non_ascii);
    if (index_ == size) return fail(JsonCode::EofWhileParsingString);
    const char c = data[index_];
    if (c == '"') {
      if (copied) {
        scratch_.append(data + start, index_ - start);
        out = scratch_;
      } else {
        out = text_.substr(start, index_ - start);
      }
      ++index_;
      if (non_ascii && !is_valid_utf8(out)) return fail(JsonCode::InvalidUnicodeCodePoint);
      return true;
    }
    if (c == '\\') {
      scratch_.append(data + start, index_ - start);
      copied = true;
      ++index_;
      if (!parse_escape(scratch_)) return false;
      start = index_;
      continue;
    }
    ++index_;
    return fail(JsonCode::ControlCharacterWhileParsingString);
  }
}

bool JsonPull::ignore_str() {
  const std::size_t size = text_.size();
  bool non_ascii = false;
  for (;;) {
    index_ = json_scan_plain(text_.data(), index_, size, non_ascii);
    if (index_ == size) return fail(JsonCode::EofWhileParsingString);
    const char c = text_[index_];
    if (c == '"') {
      ++index_;
      return true;
    }
    if (c != '\\') return fail(JsonCode::ControlCharacterWhileParsingString);
    ++index_;
    if (index_ == size) return fail(JsonCode::EofWhileParsingString);
    switch (text_[index_++]) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
      case 'u': {
        std::uint16_t ignored;
        if (!decode_hex_escape(ignored)) return false;
        break;
      }
      default: return fail(JsonCode::InvalidEscape);
    }
  }
}

// --- numbers -------------------------------------------------------------------------

// The rest of a number's integer part, its first byte `first` consumed: one 0, or a
// digit 1-9 and any digits after it.
bool JsonPull::scan_integer_part(char first) {
  if (first == '0') {
    if (is_digit(peek())) return fail_peek(JsonCode::InvalidNumber);
  } else if (first >= '1' && first <= '9') {
    while (is_digit(peek())) ++index_;
  } else {
    return fail(JsonCode::InvalidNumber);
  }
  return true;
}

bool JsonPull::parse_number(bool positive, JsonNumber& out) {
  const std::size_t start = index_;  // first digit
  if (index_ == text_.size()) return fail(JsonCode::EofWhileParsingValue);
  if (!scan_integer_part(text_[index_++])) return false;
  const std::size_t int_end = index_;
  bool is_float = false;
  if (peek() == '.') {
    ++index_;
    const std::size_t digits = index_;
    while (is_digit(peek())) ++index_;
    if (index_ == digits)
      return fail_peek(index_ < text_.size() ? JsonCode::InvalidNumber : JsonCode::EofWhileParsingValue);
    is_float = true;
  }
  if (peek() == 'e' || peek() == 'E') {
    ++index_;
    if (peek() == '+' || peek() == '-') ++index_;
    if (index_ == text_.size()) return fail(JsonCode::EofWhileParsingValue);
    if (!is_digit(static_cast<unsigned char>(text_[index_++]))) return fail(JsonCode::InvalidNumber);
    while (is_digit(peek())) ++index_;
    is_float = true;
  }

  std::uint64_t significand = 0;
  if (!is_float) {
    auto [ptr, ec] = std::from_chars(text_.data() + start, text_.data() + int_end, significand);
    if (ec != std::errc()) is_float = true;  // beyond 64 bits: a double
  }
  if (!is_float) {
    if (positive) {
      out = JsonNumber{JsonNumber::Kind::Unsigned, significand, 0, 0};
    } else if (significand == 0) {
      out = JsonNumber{JsonNumber::Kind::Float, 0, 0, -0.0};  // -0 has no integer form
    } else if (significand <= (std::uint64_t{1} << 63)) {
      out = JsonNumber{JsonNumber::Kind::Signed, 0, static_cast<std::int64_t>(0 - significand), 0};
    } else {
      out = JsonNumber{JsonNumber::Kind::Float, 0, 0, -static_cast<double>(significand)};
    }
    return true;
  }
  // strtod rounds correctly and wants a terminated copy, sign included.
  std::string lexeme;
  lexeme.reserve(index_ - start + 2);
  if (!positive) lexeme += '-';
  lexeme.append(text_.data() + start, index_ - start);
  const double value = std::strtod(lexeme.c_str(), nullptr);
  if (std::isinf(value)) return fail(JsonCode::NumberOutOfRange);
  out = JsonNumber{JsonNumber::Kind::Float, 0, 0, value};
  return true;
}

// Skipped numbers keep their own failure points: nothing past the grammar is checked.
bool JsonPull::ignore_number() {
  if (!scan_integer_part(index_ < text_.size() ? text_[index_++] : '\0')) return false;
  if (peek() == '.') {
    ++index_;
    const std::size_t digits = index_;
    while (is_digit(peek())) ++index_;
    if (index_ == digits) return fail_peek(JsonCode::InvalidNumber);
  }
  if (peek() == 'e' || peek() == 'E') {
    ++index_;
    if (peek() == '+' || peek() == '-') ++index_;
    const char c = index_ < text_.size() ? text_[index_++] : '\0';
    if (!is_digit(static_cast<unsigned char>(c))) return fail(JsonCode::InvalidNumber);
    while (is_digit(peek())) ++index_;
  }
  return true;
}

// --- skipping and checking whole values ------------------------------------------------

bool JsonPull::ignore_value() {
  stack_.clear();
  char enclosing = 0;  // the bracket whose first member is about to be read
  for (;;) {
    const int c = parse_whitespace();
    char frame = 0;
    switch (c) {
      case kEnd: return fail_peek(JsonCode::EofWhileParsingValue);
      case 'n': eat_char(); if (!parse_ident("ull")) return false; break;
      case 't': eat_char(); if (!parse_ident("rue")) return false; break;
      case 'f': eat_char(); if (!parse_ident("alse")) return false; break;
      case '-': eat_char(); if (!ignore_number()) return false; break;
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9':
        if (!ignore_number()) return false;
        break;
      case '"': eat_char(); if (!ignore_str()) return false; break;
      case '[':
      case '{':
        if (enclosing != 0) stack_.push_back(enclosing);
        enclosing = 0;
        eat_char();
        frame = static_cast<char>(c);
        break;
      default: return fail_peek(JsonCode::ExpectedSomeValue);
    }

    bool accept_comma;
    if (frame != 0) {
      accept_comma = false;
    } else if (enclosing != 0) {
      frame = enclosing;
      enclosing = 0;
      accept_comma = true;
    } else if (!stack_.empty()) {
      frame = stack_.back();
      stack_.pop_back();
      accept_comma = true;
    } else {
      return true;
    }

    // Close every bracket that ends here.
    for (;;) {
      const int d = parse_whitespace();
      if (d == ',' && accept_comma) {
        eat_char();
        break;
      }
      const bool closes = (d == ']' && frame == '[') || (d == '}' && frame == '{');
      if (!closes) {
        if (d == kEnd)
          return fail_peek(frame == '[' ? JsonCode::EofWhileParsingList : JsonCode::EofWhileParsingObject);
        if (accept_comma)
          return fail_peek(frame == '[' ? JsonCode::ExpectedListCommaOrEnd : JsonCode::ExpectedObjectCommaOrEnd);
        break;
      }
      eat_char();
      if (stack_.empty()) return true;
      frame = stack_.back();
      stack_.pop_back();
      accept_comma = true;
    }

    if (frame == '{') {
      const int k = parse_whitespace();
      if (k == kEnd) return fail_peek(JsonCode::EofWhileParsingObject);
      if (k != '"') return fail_peek(JsonCode::KeyMustBeAString);
      eat_char();
      if (!ignore_str()) return false;
      const int colon = parse_whitespace();
      if (colon == kEnd) return fail_peek(JsonCode::EofWhileParsingObject);
      if (colon != ':') return fail_peek(JsonCode::ExpectedColon);
      eat_char();
    }
    if (enclosing != 0) stack_.push_back(enclosing);
    enclosing = frame;
  }
}

bool JsonPull::check_value() {
  stack_.clear();
  for (;;) {
    // One value.
    std::string_view s;
    JsonNumber n;
    switch (parse_whitespace()) {
      case kEnd: return fail_peek(JsonCode::EofWhileParsingValue);
      case 'n': eat_char(); if (!parse_ident("ull")) return false; break;
      case 't': eat_char(); if (!parse_ident("rue")) return false; break;
      case 'f': eat_char(); if (!parse_ident("alse")) return false; break;
      case '-': eat_char(); if (!parse_number(false, n)) return false; break;
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9':
        if (!parse_number(true, n)) return false;
        break;
      case '"': eat_char(); if (!parse_str(s)) return false; break;
      case '[':
      case '{': {
        const char open = text_[index_];
        if (!enter()) return false;
        eat_char();
        stack_.push_back(open);
        bool first = true;
        bool more = false;
        if (open == '[') {
          if (!next_element(first, more)) return false;
        } else {
          if (!next_key(first, more, s)) return false;
          if (more && !object_colon()) return false;
        }
        if (more) continue;
        break;
      }
      default: return fail_peek(JsonCode::ExpectedSomeValue);
    }
    // Close what ends here, or find the next member.
    for (;;) {
      if (stack_.empty()) return true;
      bool first = false;
      bool more = false;
      // A bracket that was just opened and found empty closes here too.
      if (stack_.back() == '[') {
        if (!next_element(first, more)) return false;
        if (more) break;
        leave();
        if (!end_seq()) return false;
      } else {
        if (!next_key(first, more, s)) return false;
        if (more) {
          if (!object_colon()) return false;
          break;
        }
        leave();
        if (!end_map()) return false;
      }
      stack_.pop_back();
    }
  }
}

// --- arrays and objects --------------------------------------------------------------

bool JsonPull::next_element_slow(bool& more, int c) {
  if (c == kEnd) return fail_peek(JsonCode::EofWhileParsingList);
  if (c != ',') return fail_peek(JsonCode::ExpectedListCommaOrEnd);
  eat_char();
  const int d = parse_whitespace();
  if (d == ']') return fail_peek(JsonCode::TrailingComma);
  if (d == kEnd) return fail_peek(JsonCode::EofWhileParsingValue);
  more = true;
  return true;
}

bool JsonPull::next_key_slow(bool& first, bool& more, std::string_view& key) {
  const int c = parse_whitespace();
  if (c == '}') {
    more = false;
    return true;
  }
  if (c == kEnd) return fail_peek(JsonCode::EofWhileParsingObject);
  if (!first) return fail_peek(JsonCode::ExpectedObjectCommaOrEnd);
  first = false;
  if (c != '"') return next_key_after_comma(c);
  eat_char();
  more = true;
  return parse_str(key);
}

// What stands where a key should: after a comma, or first in the object.
bool JsonPull::next_key_after_comma(int c) {
  if (c == '}') return fail_peek(JsonCode::TrailingComma);
  if (c == kEnd) return fail_peek(JsonCode::EofWhileParsingValue);
  return fail_peek(JsonCode::KeyMustBeAString);
}

bool JsonPull::end_seq() {
  const int c = parse_whitespace();
  if (c == ']') {
    eat_char();
    return true;
  }
  if (c == ',') {
    eat_char();
    return fail_peek(parse_whitespace() == ']' ? JsonCode::TrailingComma : JsonCode::TrailingCharacters);
  }
  return fail_peek(c == kEnd ? JsonCode::EofWhileParsingList : JsonCode::ExpectedListCommaOrEnd);
}

bool JsonPull::end_map() {
  const int c = parse_whitespace();
  if (c == '}') {
    eat_char();
    return true;
  }
  if (c == ',') return fail_peek(JsonCode::TrailingComma);
  return fail_peek(c == kEnd ? JsonCode::EofWhileParsingObject : JsonCode::TrailingCharacters);
}

bool JsonPull::end() {
  if (parse_whitespace() != kEnd) return fail_peek(JsonCode::TrailingCharacters);
  return true;
}

// --- naming what was found ---------------------------------------------------------------

void append_float_text(std::string& out, double value) { append_json_double(out, value); }

std::string json_number_unexpected(const JsonNumber& n) {
  switch (n.kind) {
    case JsonNumber::Kind::Unsigned: return "integer `" + std::to_string(n.u) + "`";
    case JsonNumber::Kind::Signed: return "integer `" + std::to_string(n.i) + "`";
    case JsonNumber::Kind::Float: break;
  }
  std::string out = "floating point `";
  append_float_text(out, n.f);
  out += '`';
  return out;
}

std::string json_string_unexpected(std::string_view s) { return "string " + debug_quoted(s); }

}  // namespace rux
