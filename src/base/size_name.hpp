// SizeName: the name of a compute size ("s", "m", "l", "xl"), which names a run size
// wherever the system reads or shows one (code runs, sandbox tools, flow steps, app
// instances, the pricing table's compute rates).
//
// A size name is one to sixteen characters: a lower-case ASCII letter, then lower-case
// letters, digits or '-'. It is held inline (16 bytes and a length), copied by value and
// compared byte by byte, a shorter name before a longer one that begins with it: sizes
// are compared on every rate lookup, so nothing here allocates. The decoding error
// quotes the rule as a pattern text, which is shown, never evaluated.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/record_codec.hpp"

namespace rux {

inline constexpr std::string_view kSizeNamePattern = "^[a-z][a-z0-9-]{0,15}$";

// "<name> is not a size name (^[a-z][a-z0-9-]{0,15}$)", the name as received.
[[nodiscard]] std::string size_name_decode_error(std::string_view name);

[[nodiscard]] constexpr bool is_size_name(std::string_view text) {
  if (text.empty() || text.size() > 16) return false;
  if (text[0] < 'a' || text[0] > 'z') return false;
  for (const char c : text.substr(1))
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

class SizeName {
 public:
  // The empty name: only a slot to read into; never a size name of its own.
  constexpr SizeName() = default;

  // None when the text is not a size name.
  [[nodiscard]] static constexpr std::optional<SizeName> try_parse(std::string_view text) {
    if (!is_size_name(text)) return std::nullopt;
    SizeName name;
    for (std::size_t i = 0; i < text.size(); ++i) name.bytes_[i] = text[i];
    name.length_ = static_cast<std::uint8_t>(text.size());
    return name;
  }
  // For texts known to be size names (the built-in default sizes): anything else is a
  // programming error and stops the program with "not a size name".
  [[nodiscard]] static SizeName parse(std::string_view text);

  [[nodiscard]] constexpr std::string_view as_str() const { return {bytes_.data(), length_}; }

  friend constexpr bool operator==(const SizeName& a, const SizeName& b) { return a.as_str() == b.as_str(); }
  friend constexpr std::strong_ordering operator<=>(const SizeName& a, const SizeName& b) {
    return a.as_str() <=> b.as_str();
  }

 private:
  std::array<char, 16> bytes_{};
  std::uint8_t length_ = 0;
};

static_assert(sizeof(SizeName) == 17, "a size name is 16 bytes of text and a length byte");

class JsonPull;

namespace codec {

// In records a size name is a JSON string; a text that breaks the rule fails the read
// with size_name_decode_error's message.
template <>
struct Codec<SizeName> {
  static bool read(Reader& r, SizeName& out);
  static void write(std::string& out, const SizeName& v);
};

// The same for a key of a map keyed by size names (record_codec_impl.hpp's
// read_keyed_map).
bool size_name_from_text(JsonPull& p, std::string_view text, SizeName& out);

}  // namespace codec

}  // namespace rux
