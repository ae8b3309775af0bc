#include <charconv>

#include <boost/json.hpp>

#include "base/record_codec_impl.hpp"

namespace rux::codec {

namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Reads a number where one must stand; anything else fails as the wrong type.
bool read_number(JsonPull& p, std::string_view expected, JsonNumber& n) {
  const int c = p.parse_whitespace();
  if (c == '-') {
    p.eat_char();
    return p.parse_number(false, n);
  }
  if (is_digit(c)) return p.parse_number(true, n);
  return p.fail_invalid_type(expected);
}

// "invalid value: integer `-1`, expected u32" (`what` "invalid value") or "invalid type:
// floating point `1.5`, expected u32" (`what` "invalid type").
bool fail_number(JsonPull& p, std::string_view what, const JsonNumber& n, std::string_view type) {
  std::string message(what);
  message += ": ";
  message += json_number_unexpected(n);
  message += ", expected ";
  message += type;
  return p.fail_shape(message);
}

// "<prefix> `<key>`".
std::string field_text(std::string_view prefix, std::string_view key) {
  std::string out(prefix);
  out += " `";
  out += key;
  out += '`';
  return out;
}

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(const std::string_view* names, std::size_t count) {
  std::string out;
  if (count > 2) out += "one of ";
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) out += count == 2 ? " or " : ", ";
    out += '`';
    out += names[i];
    out += '`';
  }
  return out;
}

bool match_variant(JsonPull& p, std::string_view text, const std::string_view* names, std::size_t count,
                   std::size_t& out) {
  for (std::size_t i = 0; i < count; ++i) {
    if (names[i] == text) {
      out = i;
      return true;
    }
  }
  std::string message = field_text("unknown variant", text);
  message += count == 0 ? ", there are no variants" : ", expected ";
  if (count != 0) message += one_of(names, count);
  return p.fail_shape(message);
}

bool read_unit(JsonPull& p) {
  if (p.parse_whitespace() != 'n') return p.fail_invalid_type("unit");
  p.eat_char();
  return p.parse_ident("ull");
}

constexpr std::string_view kSingleKeyMap = "invalid value: map, expected map with a single key";

}  // namespace

bool read_bool(JsonPull& p, bool& out) {
  switch (p.parse_whitespace()) {
    case 't':
      p.eat_char();
      out = true;
      return p.parse_ident("rue");
    case 'f':
      p.eat_char();
      out = false;
      return p.parse_ident("alse");
    default: return p.fail_invalid_type("a boolean");
  }
}

bool read_signed(JsonPull& p, std::string_view type, std::int64_t min, std::int64_t max, std::int64_t& out) {
  JsonNumber n;
  if (!read_number(p, type, n)) return false;
  switch (n.kind) {
    case JsonNumber::Kind::Unsigned:
      if (n.u > static_cast<std::uint64_t>(max)) return fail_number(p, "invalid value", n, type);
      out = static_cast<std::int64_t>(n.u);
      return true;
    case JsonNumber::Kind::Signed:
      if (n.i < min || n.i > max) return fail_number(p, "invalid value", n, type);
      out = n.i;
      return true;
    case JsonNumber::Kind::Float: break;
  }
  return fail_number(p, "invalid type", n, type);
}

bool read_unsigned(JsonPull& p, std::string_view type, std::uint64_t max, std::uint64_t& out) {
  JsonNumber n;
  if (!read_number(p, type, n)) return false;
  switch (n.kind) {
    case JsonNumber::Kind::Unsigned:
      if (n.u > max) return fail_number(p, "invalid value", n, type);
      out = n.u;
      return true;
    case JsonNumber::Kind::Signed: return fail_number(p, "invalid value", n, type);
    case JsonNumber::Kind::Float: break;
  }
  return fail_number(p, "invalid type", n, type);
}

bool read_double(JsonPull& p, double& out) {
  JsonNumber n;
  if (!read_number(p, "f64", n)) return false;
  switch (n.kind) {
    case JsonNumber::Kind::Unsigned: out = static_cast<double>(n.u); break;
    case JsonNumber::Kind::Signed: out = static_cast<double>(n.i); break;
    case JsonNumber::Kind::Float: out = n.f; break;
  }
  return true;
}

bool read_timestamp(JsonPull& p, Timestamp& out) {
  std::string_view text;
  if (!read_str(p, "an RFC 3339 formatted date and time string", text)) return false;
  auto parsed = parse_rfc3339(text);
  if (!parsed) return p.fail_shape(parsed.error());
  out = *parsed;
  return true;
}

bool read_enum(Reader& r, const std::string_view* names, std::size_t count, std::size_t& out) {
  JsonPull& p = r.pull;
  std::string_view text;
  const int c = p.parse_whitespace();
  if (c == '"') {
    p.eat_char();
    return p.parse_str(text) && match_variant(p, text, names, count, out);
  }
  if (r.value_mode) {
    // As from a parsed value: an object of exactly one member, checked whole first.
    if (c != '{') return p.fail_invalid_type("string or map");
    if (!p.enter()) return false;
    p.eat_char();
    bool first = true;
    bool more;
    if (!p.next_key(first, more, text)) return false;
    if (!more) return p.fail_shape(kSingleKeyMap);
    const std::string variant(text);
    if (!p.object_colon()) return false;
    const std::size_t value_start = p.index();
    if (!p.ignore_value()) return false;
    if (!p.next_key(first, more, text)) return false;
    if (more) return p.fail_shape(kSingleKeyMap);
    const std::size_t value_end = p.index();
    if (!match_variant(p, variant, names, count, out)) return false;
    p.set_index(value_start);
    if (!read_unit(p)) return false;
    p.set_index(value_end);
    p.leave();
    return p.end_map();
  }
  if (c == '{') {
    if (!p.enter()) return false;
    p.eat_char();
    if (!read_str(p, "variant identifier", text) || !match_variant(p, text, names, count, out)) return false;
    if (!p.object_colon() || !read_unit(p)) return false;
    p.leave();
    const int close = p.parse_whitespace();
    if (close == '}') {
      p.eat_char();
      return true;
    }
    return p.fail(close == JsonPull::kEnd ? JsonCode::EofWhileParsingObject : JsonCode::ExpectedSomeValue);
  }
  return p.fail_peek(c == JsonPull::kEnd ? JsonCode::EofWhileParsingValue : JsonCode::ExpectedSomeValue);
}

bool read_json_value(JsonPull& p, boost::json::value& out) {
  JsonNumber n;
  std::string_view text;
  switch (p.parse_whitespace()) {
    case JsonPull::kEnd: return p.fail_peek(JsonCode::EofWhileParsingValue);
    case 'n':
      p.eat_char();
      out = nullptr;
      return p.parse_ident("ull");
    case 't':
    case 'f': {
      bool b;
      if (!read_bool(p, b)) return false;
      out = b;
      return true;
    }
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': {
      if (!read_number(p, "any valid JSON value", n)) return false;
      switch (n.kind) {
        case JsonNumber::Kind::Unsigned:
          if (n.u <= static_cast<std::uint64_t>(INT64_MAX)) {
            out = static_cast<std::int64_t>(n.u);
          } else {
            out = n.u;
          }
          break;
        case JsonNumber::Kind::Signed: out = n.i; break;
        case JsonNumber::Kind::Float: out = n.f; break;
      }
      return true;
    }
    case '"':
      p.eat_char();
      if (!p.parse_str(text)) return false;
      out = boost::json::string(text);
      return true;
    case '[': {
      if (!p.enter()) return false;
      p.eat_char();
      boost::json::array array;
      bool first = true;
      bool more;
      for (;;) {
        if (!p.next_element(first, more)) return false;
        if (!more) break;
        if (!read_json_value(p, array.emplace_back(nullptr))) return false;
      }
      p.leave();
      out = std::move(array);
      return p.end_seq();
    }
    case '{': {
      if (!p.enter()) return false;
      p.eat_char();
      boost::json::object object;
      bool first = true;
      bool more;
      for (;;) {
        if (!p.next_key(first, more, text)) return false;
        if (!more) break;
        std::string key(text);
        if (!p.object_colon()) return false;
        boost::json::value value;
        if (!read_json_value(p, value)) return false;
        object[key] = std::move(value);  // a repeated key keeps its last value
      }
      p.leave();
      out = std::move(object);
      return p.end_map();
    }
    default: return p.fail_peek(JsonCode::ExpectedSomeValue);
  }
}

bool read_raw_json(JsonPull& p, RawJson& out) {
  p.parse_whitespace();
  const std::size_t start = p.index();
  if (!p.ignore_value()) return false;
  out.text.assign(p.text().substr(start, p.index() - start));
  return true;
}

void write_raw_json_sorted(std::string& out, const RawJson& v) {
  // Kept texts were checked when they were read; one that no longer reads goes out as
  // it stands rather than being lost.
  if (v.text.empty()) {
    out += "null";
    return;
  }
  JsonPull p(v.text);
  boost::json::value value;
  if (!read_json_value(p, value) || !p.end()) {
    out += v.text;
    return;
  }
  write_json(out, value, KeyOrder::Sorted);
}

void write_integer(std::string& out, std::int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void write_unsigned(std::string& out, std::uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

std::string missing_field_text(std::string_view key) { return field_text("missing field", key); }

std::string duplicate_field_text(std::string_view key) { return field_text("duplicate field", key); }

std::string unknown_field_text(std::string_view key, const std::string_view* names, std::size_t count) {
  std::string out = field_text("unknown field", key);
  out += count == 0 ? ", there are no fields" : ", expected ";
  if (count != 0) out += one_of(names, count);
  return out;
}

std::string invalid_length_text(std::size_t length, std::string_view name, std::size_t fields) {
  std::string out = "invalid length ";
  out += std::to_string(length);
  out += ", expected struct ";
  out += name;
  out += " with ";
  out += std::to_string(fields);
  out += " elements";
  return out;
}

std::string struct_expected(std::string_view name) {
  std::string out = "struct ";
  out += name;
  return out;
}

ReadError to_read_error(const JsonError& e) {
  return ReadError{e.kind == JsonError::Kind::Syntax ? ReadErrorKind::Syntax : ReadErrorKind::Shape, e.message};
}

}  // namespace rux::codec
