#include "base/json_writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include <boost/json/value.hpp>

namespace rux {

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the current run of bytes that need no escape
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

void append_json_double(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Shortest round-trip digits in scientific form, then laid out the way people write
  // numbers: plain decimals for exponents from -5 to 15, scientific beyond.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  const bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  const std::size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos))
    if (c != '.') digits += c;
  int exponent = 0;
  std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);

  if (negative) out += '-';
  const int n = static_cast<int>(digits.size());
  if (exponent >= -5 && exponent < 16) {
    if (exponent < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    } else if (exponent + 1 >= n) {
      out += digits;
      out.append(static_cast<std::size_t>(exponent + 1 - n), '0');
      out += ".0";
    } else {
      out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
      out += '.';
      out.append(digits, static_cast<std::size_t>(exponent + 1));
    }
    return;
  }
  out += digits[0];
  if (n > 1) {
    out += '.';
    out.append(digits, 1);
  }
  out += 'e';
  out += std::to_string(exponent);
}

namespace {

// Pretty layout: a newline and two spaces per level before each element; `depth` < 0
// writes compact text.
void new_line(std::string& out, int depth) {
  if (depth < 0) return;
  out += '\n';
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}
int deeper(int depth) { return depth < 0 ? depth : depth + 1; }

void write_value(std::string& out, const boost::json::value& v, KeyOrder order, int depth) {
  switch (v.kind()) {
    case boost::json::kind::null: out += "null"; return;
    case boost::json::kind::bool_: out += v.get_bool() ? "true" : "false"; return;
    case boost::json::kind::int64: {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, v.get_int64());
      out.append(buf, r.ptr);
      return;
    }
    case boost::json::kind::uint64: {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, v.get_uint64());
      out.append(buf, r.ptr);
      return;
    }
    case boost::json::kind::double_: append_json_double(out, v.get_double()); return;
    case boost::json::kind::string: {
      const auto& s = v.get_string();
      append_json_string(out, std::string_view(s.data(), s.size()));
      return;
    }
    case boost::json::kind::array: {
      out += '[';
      bool first = true;
      for (const auto& item : v.get_array()) {
        if (!first) out += ',';
        first = false;
        new_line(out, deeper(depth));
        write_value(out, item, order, deeper(depth));
      }
      if (!first) new_line(out, depth);
      out += ']';
      return;
    }
    case boost::json::kind::object: {
      const auto& obj = v.get_object();
      out += '{';
      if (order == KeyOrder::Insertion) {
        bool first = true;
        for (const auto& kv : obj) {
          if (!first) out += ',';
          first = false;
          new_line(out, deeper(depth));
          append_json_string(out, std::string_view(kv.key().data(), kv.key().size()));
          out += depth < 0 ? ":" : ": ";
          write_value(out, kv.value(), order, deeper(depth));
        }
      } else {
        std::vector<const boost::json::key_value_pair*> entries;
        entries.reserve(obj.size());
        for (const auto& kv : obj) entries.push_back(&kv);
        // string_view compares as unsigned bytes: ascending byte order.
        std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) {
          return std::string_view(a->key().data(), a->key().size()) < std::string_view(b->key().data(), b->key().size());
        });
        bool first = true;
        for (const auto* kv : entries) {
          if (!first) out += ',';
          first = false;
          new_line(out, deeper(depth));
          append_json_string(out, std::string_view(kv->key().data(), kv->key().size()));
          out += depth < 0 ? ":" : ": ";
          write_value(out, kv->value(), order, deeper(depth));
        }
      }
      if (!obj.empty()) new_line(out, depth);
      out += '}';
      return;
    }
  }
}

}  // namespace

void write_json(std::string& out, const boost::json::value& value, KeyOrder order) {
  write_value(out, value, order, -1);
}

std::string to_pretty_json_text(const boost::json::value& value) {
  std::string out;
  write_value(out, value, KeyOrder::Sorted, 0);
  return out;
}

std::string to_json_text(const boost::json::value& value, KeyOrder order) {
  std::string out;
  out.reserve(128);
  write_value(out, value, order, -1);
  return out;
}

}  // namespace rux
