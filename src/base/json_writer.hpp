// The one JSON text writer of the program.
//
// API answers list object keys in ascending byte order; stored records and a few
// answers keep the order in which keys were inserted. Both come from here, with the
// same escaping (only what JSON requires: quote, backslash and control characters) and
// the same number forms (integers as written, doubles in their shortest round-trip
// form, always with a fraction or an exponent so they read back as doubles).
#pragma once

#include <string>
#include <string_view>

namespace boost::json {
class value;
}

namespace rux {

enum class KeyOrder { Insertion, Sorted };

// Appends `value` as compact JSON to `out`.
void write_json(std::string& out, const boost::json::value& value, KeyOrder order = KeyOrder::Sorted);
[[nodiscard]] std::string to_json_text(const boost::json::value& value, KeyOrder order = KeyOrder::Sorted);
// Pretty text with keys sorted: two spaces of indent per level, one member or element
// per line, ": " after a key, "[]" and "{}" when empty, no final newline.
[[nodiscard]] std::string to_pretty_json_text(const boost::json::value& value);

// Appends `text` as a quoted JSON string.
void append_json_string(std::string& out, std::string_view text);
// Appends a double in the shortest form that reads back to the same value
// ("1.0", "0.1", "1e20", "1.5e-7"); NaN and infinities have no JSON form and are
// written as null.
void append_json_double(std::string& out, double value);

}  // namespace rux
