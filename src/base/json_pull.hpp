// JsonPull: a pull reader over one JSON text, the layer under the record codec.
//
// It hands out the text piece by piece (whitespace, literals, strings, numbers, the
// brackets and separators of arrays and objects) and never builds a tree. Its failure
// texts and the places they point at are part of the stored and request forms: every
// failure reads "<what> at line L column C", where C counts the bytes of the line
// consumed so far, and the step that fails decides whether the position is that of the
// last byte consumed (`fail`) or of the byte after it (`fail_peek`). The codec calls
// these steps in a fixed order, so the same text always fails with the same words.
//
// Skipping a value (`ignore_value`) keeps its own stack of open brackets on the heap, so
// a hostile text nested without limit cannot overflow the call stack; reading values
// into records counts nesting with `enter`/`leave` against a limit of 128.
//
// Strings come back as views: into the text when they hold no escape, else into a
// scratch buffer that the next string read reuses.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace rux {

// The fixed failure texts of the reader.
enum class JsonCode : std::uint8_t {
  EofWhileParsingList,
  EofWhileParsingObject,
  EofWhileParsingString,
  EofWhileParsingValue,
  ExpectedColon,
  ExpectedListCommaOrEnd,
  ExpectedObjectCommaOrEnd,
  ExpectedSomeIdent,
  ExpectedSomeValue,
  InvalidEscape,
  InvalidNumber,
  NumberOutOfRange,
  InvalidUnicodeCodePoint,
  ControlCharacterWhileParsingString,
  KeyMustBeAString,
  LoneLeadingSurrogateInHexEscape,
  TrailingComma,
  TrailingCharacters,
  UnexpectedEndOfHexEscape,
  RecursionLimitExceeded,
};

[[nodiscard]] std::string_view json_code_text(JsonCode code);

struct JsonError {
  // Syntax: the text is not JSON (or nests too deep); Shape: it is JSON that does not
  // fit the value being read.
  enum class Kind : std::uint8_t { Syntax, Shape };
  Kind kind = Kind::Syntax;
  std::string message;  // the full text, position included when there is one
};

// A number as the reader found it: a whole number that fits 64 bits keeps its sign
// class; anything else (a fraction, an exponent, a larger whole number, or -0) is a
// double.
struct JsonNumber {
  enum class Kind : std::uint8_t { Unsigned, Signed, Float };
  Kind kind = Kind::Unsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
};

// The first byte at or after `i` that ends a run of plain string bytes: a quote, a
// backslash or a control character. Scans eight bytes at a time; `non_ascii` collects
// whether any byte of the run has its high bit set.
// The byte positions below assume the first byte of a word is its lowest.
static_assert(std::endian::native == std::endian::little);
[[gnu::always_inline]] inline std::size_t json_scan_plain(const char* data, std::size_t i, std::size_t size,
                                                          bool& non_ascii) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  while (i + 8 <= size) {
    std::uint64_t v;
    std::memcpy(&v, data + i, 8);
    const std::uint64_t quote = v ^ (kOnes * '"');
    const std::uint64_t backslash = v ^ (kOnes * '\\');
    // The lowest flagged byte is exact (a false flag can only follow a true one), so
    // the first special byte is found without looking at the bytes one by one.
    const std::uint64_t special =
        (((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) | ((v - kOnes * 0x20) & ~v)) & kHigh;
    if (special != 0) {
      const auto at = static_cast<std::size_t>(__builtin_ctzll(special)) / 8;
      // Only the bytes before it count; a high bit after it would only cost a check.
      non_ascii |= (v & kHigh & ((std::uint64_t{1} << (at * 8)) - 1)) != 0;
      return i + at;
    }
    non_ascii |= (v & kHigh) != 0;
    i += 8;
  }
  while (i < size) {
    const auto c = static_cast<unsigned char>(data[i]);
    if (c == '"' || c == '\\' || c < 0x20) break;
    non_ascii |= c >= 0x80;
    ++i;
  }
  return i;
}

class JsonPull {
 public:
  static constexpr int kEnd = -1;
  static constexpr int kDepthLimit = 128;

  // `positions`: whether shape failures carry " at line L column C". Request bodies read
  // from an already parsed value carry none.
  explicit JsonPull(std::string_view text, bool positions = true) : text_(text), positions_(positions) {}

  [[nodiscard]] std::string_view text() const { return text_; }
  [[nodiscard]] std::size_t index() const { return index_; }
  // Moves back to an earlier place (the codec re-reads a value it has to skip).
  void set_index(std::size_t index) { index_ = index; }

  [[nodiscard]] int peek() const { return index_ < text_.size() ? static_cast<unsigned char>(text_[index_]) : kEnd; }
  void eat_char() { ++index_; }
  // Skips spaces, tabs, line feeds and carriage returns; gives the next byte or kEnd.
  int parse_whitespace() {
    // Locals: the compiler may not keep members in registers across char reads.
    const char* data = text_.data();
    const std::size_t size = text_.size();
    std::size_t i = index_;
    while (i < size) {
      const char c = data[i];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') {
        index_ = i;
        return static_cast<unsigned char>(c);
      }
      ++i;
    }
    index_ = i;
    return kEnd;
  }

  // --- failing: each records the first failure and returns false -------------------
  bool fail(JsonCode code);       // at the last byte consumed
  bool fail_peek(JsonCode code);  // at the byte after it
  // A shape failure with its own message, positioned at the last byte consumed.
  bool fail_shape(std::string_view message);
  // "invalid type: <what is here>, expected <expected>": reads the value that is there
  // (a literal, number or string; not an array or object) to name it.
  bool fail_invalid_type(std::string_view expected);
  [[nodiscard]] bool failed() const { return failed_; }
  // Forgets a shape failure after the caller has dealt with it (a request body's value
  // that a later key replaces).
  void clear_failure() { failed_ = false; }
  [[nodiscard]] const JsonError& error() const { return error_; }
  [[nodiscard]] bool positions() const { return positions_; }

  // --- values ---------------------------------------------------------------------
  // The rest of a literal after its first byte was eaten ("ull", "rue", "alse").
  bool parse_ident(std::string_view rest);
  // A string whose opening quote was eaten; checks UTF-8 and decodes escapes.
  bool parse_str(std::string_view& out) {
    // The common case, inline: plain ASCII up to the closing quote.
    bool non_ascii = false;
    const std::size_t end = json_scan_plain(text_.data(), index_, text_.size(), non_ascii);
    if (end < text_.size() && text_[end] == '"' && !non_ascii) {
      out = std::string_view(text_.data() + index_, end - index_);
      index_ = end + 1;
      return true;
    }
    return parse_str_slow(out);
  }
  // A number; for a negative one the '-' was eaten and `positive` is false.
  bool parse_number(bool positive, JsonNumber& out);
  // Skips one well-formed value of any depth without counting it against the limit.
  bool ignore_value();
  // Checks one value of any kind as a parsed JSON value would be: strings decoded and
  // checked, numbers in range, arrays and objects counted against the nesting limit.
  bool check_value();

  // --- arrays and objects ----------------------------------------------------------
  // Counts one more open bracket at the bracket about to be eaten.
  bool enter() {
    if (--depth_ == 0) return fail_peek(JsonCode::RecursionLimitExceeded);
    return true;
  }
  void leave() { ++depth_; }
  void disable_depth_limit() { depth_ = 1 << 30; }

  // Before each element: gives in `more` whether one follows. `first` starts true.
  bool next_element(bool& first, bool& more) {
    const int c = parse_whitespace();
    if (c == ']') {
      more = false;
      return true;
    }
    if (first && c != kEnd) {
      first = false;
      more = true;
      return true;
    }
    return next_element_slow(more, c);
  }
  // Before each member: reads its key when one follows.
  bool next_key(bool& first, bool& more, std::string_view& key) {
    int c = parse_whitespace();
    if (c == ',' && !first) {
      eat_char();
      c = parse_whitespace();
    } else if (c == '"' && first) {
      first = false;
    } else {
      return next_key_slow(first, more, key);
    }
    if (c != '"') return next_key_after_comma(c);
    eat_char();
    more = true;
    return parse_str(key);
  }
  bool object_colon() {
    if (parse_whitespace() == ':') {
      eat_char();
      return true;
    }
    return fail_peek(peek() == kEnd ? JsonCode::EofWhileParsingObject : JsonCode::ExpectedColon);
  }
  bool end_seq();
  bool end_map();
  // After a failure inside an array or object, consumes what closing it would have
  // consumed, so that the failure points where the reader stopped.
  void settle(char close) {
    if (parse_whitespace() == close) eat_char();
  }
  // After the top-level value: only whitespace may follow.
  bool end();

 private:
  bool next_element_slow(bool& more, int c);
  bool next_key_slow(bool& first, bool& more, std::string_view& key);
  bool next_key_after_comma(int c);
  bool parse_str_slow(std::string_view& out);
  bool ignore_str();
  bool ignore_number();
  bool parse_escape(std::string& out);
  bool decode_hex_escape(std::uint16_t& out);
  bool scan_integer_part(char first);
  bool fail_at(JsonError::Kind kind, std::string_view message, std::size_t index);

  std::string_view text_;
  std::size_t index_ = 0;
  int depth_ = kDepthLimit;
  bool positions_ = true;
  bool failed_ = false;
  JsonError error_;
  std::string scratch_;
  std::vector<char> stack_;  // open brackets of ignore_value and check_value
};

// What a value found in the text is called in failure texts: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
[[nodiscard]] std::string json_number_unexpected(const JsonNumber& n);
[[nodiscard]] std::string json_string_unexpected(std::string_view s);
// A double in its shortest plain form with a decimal point ("1.0", "1e20"), as failure
// texts name floating-point values.
void append_float_text(std::string& out, double value);

}  // namespace rux
