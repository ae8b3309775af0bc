// Internally tagged unions on the record codec: one JSON object holds the tag key (its
// value names the alternative) beside the alternative's own keys, the tag anywhere
// among them. Included by the .cpp files that define such a union's codec.
//
// Each alternative of the std::variant carries `static constexpr std::string_view
// kTag`; an alternative with keys is a described record (whose table skips the tag as a
// key it does not know), one without declares `static constexpr bool kFieldless =
// true` and ignores whatever else the object carries. A union may end with a fallback
// alternative (`static constexpr bool kFallback = true`, a member `tag`) that takes any
// tag matching none of the others instead of failing.
//
// Forms read: the object, scanned once for the tag and then read again from its start
// as the chosen alternative; and the array form, the tag first and then the
// alternative's values in table order. A number, boolean, null or string fails with
// "invalid type: ..., expected internally tagged enum <Name>".
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <variant>

#include "base/record_codec_impl.hpp"

namespace rux::codec {

template <class A>
concept FieldlessAlternative = requires { A::kFieldless; };
template <class A>
concept FallbackAlternative = requires { A::kFallback; };

template <class Variant>
struct TaggedUnion;

template <class... A>
struct TaggedUnion<std::variant<A...>> {
  using Variant = std::variant<A...>;
  static constexpr std::size_t kCount = sizeof...(A);
  static constexpr bool kHasFallback = FallbackAlternative<std::variant_alternative_t<kCount - 1, Variant>>;
  // The tags that name an alternative; a fallback has none of its own.
  static constexpr std::size_t kNamed = kHasFallback ? kCount - 1 : kCount;
  static constexpr std::array<std::string_view, kCount> kAllTags = {A::kTag...};
  static constexpr std::array<std::string_view, kNamed> kTags = [] {
    std::array<std::string_view, kNamed> out{};
    for (std::size_t i = 0; i < kNamed; ++i) out[i] = kAllTags[i];
    return out;
  }();

  // Reads the tag where the reader stands; `index` gets the alternative and `text` the
  // tag as written.
  static bool read_tag(Reader& r, std::size_t& index, std::string& text) {
    JsonPull& p = r.pull;
    if constexpr (!kHasFallback) {
      if (!read_enum(r, kTags.data(), kTags.size(), index)) return false;
      text = kTags[index];
      return true;
    } else {
      std::string_view s;
      if (!read_str(p, "variant identifier", s)) return false;
      index = kNamed;
      for (std::size_t i = 0; i < kNamed; ++i)
        if (kTags[i] == s) index = i;
      text = s;
      return true;
    }
  }

  template <std::size_t I>
  static bool read_object_as(Reader& r, Variant& out, std::string&& tag) {
    using Alt = std::variant_alternative_t<I, Variant>;
    Alt& alt = out.template emplace<I>();
    if constexpr (FallbackAlternative<Alt>) {
      alt.tag = std::move(tag);
      return r.pull.ignore_value();
    } else if constexpr (FieldlessAlternative<Alt>) {
      return r.pull.ignore_value();
    } else {
      return RecordCodec<Alt>::read(r, alt);
    }
  }

  // "invalid length 0, expected struct variant StreamEvent::Error with 1 element": the
  // alternative's record is named "<Union>::<Alternative>".
  static std::string short_array_text(std::size_t length, std::string_view alternative, std::size_t fields) {
    std::string out = "invalid length " + std::to_string(length) + ", expected struct variant ";
    out += alternative;
    out += " with " + std::to_string(fields) + (fields == 1 ? " element" : " elements");
    return out;
  }

  // The values after the tag in the array form; `first` is false (the tag was read).
  template <std::size_t I>
  static bool read_array_as(Reader& r, Variant& out, std::string&& tag) {
    using Alt = std::variant_alternative_t<I, Variant>;
    JsonPull& p = r.pull;
    Alt& alt = out.template emplace<I>();
    bool first = false;
    bool more;
    if constexpr (FallbackAlternative<Alt> || FieldlessAlternative<Alt>) {
      if constexpr (FallbackAlternative<Alt>) alt.tag = std::move(tag);
      for (;;) {
        if (!p.next_element(first, more)) return false;
        if (!more) return true;
        if (!p.ignore_value()) return false;
      }
    } else {
      using C = RecordCodec<Alt>;
      for (std::size_t i = 0; i < C::kSize; ++i) {
        if (!p.next_element(first, more)) return false;
        if (!more) {
          if (C::kPresence[i] == Presence::Default) continue;
          p.settle(']');
          return p.fail_shape(short_array_text(i, C::kDesc.name, C::kSize));
        }
        if (!C::read_field_at(i, r, alt)) return false;
      }
      return true;
    }
  }

  template <bool Object>
  static bool dispatch(std::size_t index, Reader& r, Variant& out, std::string&& tag) {
    bool ok = false;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (void)((index == I ? (ok = Object ? read_object_as<I>(r, out, std::move(tag))
                                        : read_array_as<I>(r, out, std::move(tag)),
                            true)
                         : false) ||
             ...);
    }(std::index_sequence_for<A...>{});
    return ok;
  }

  // `name` is the union's name in failure texts ("StreamEvent").
  static bool read(Reader& r, Variant& out, std::string_view tag_key, std::string_view name) {
    JsonPull& p = r.pull;
    const int c = p.parse_whitespace();
    if (c == JsonPull::kEnd) return p.fail_peek(JsonCode::EofWhileParsingValue);
    if (c == '{') return read_object(r, out, tag_key);
    if (c == '[') return read_array(r, out, tag_key);
    return p.fail_invalid_type("internally tagged enum " + std::string(name));
  }

  static bool read_object(Reader& r, Variant& out, std::string_view tag_key) {
    JsonPull& p = r.pull;
    const std::size_t start = p.index();
    if (!p.enter()) return false;
    p.eat_char();
    bool first = true;
    bool more;
    std::string_view key;
    bool found = false;
    std::size_t index = 0;
    std::string tag;
    for (;;) {
      if (!p.next_key(first, more, key)) return false;
      if (!more) break;
      if (key == tag_key) {
        if (found) {
          p.settle('}');
          return p.fail_shape(duplicate_field_text(tag_key));
        }
        if (!p.object_colon() || !read_tag(r, index, tag)) return false;
        found = true;
        continue;
      }
      if (!p.object_colon() || !p.ignore_value()) return false;
    }
    p.leave();
    if (!found) {
      p.settle('}');
      return p.fail_shape(missing_field_text(tag_key));
    }
    p.set_index(start);
    return dispatch<true>(index, r, out, std::move(tag));
  }

  static bool read_array(Reader& r, Variant& out, std::string_view tag_key) {
    JsonPull& p = r.pull;
    if (!p.enter()) return false;
    p.eat_char();
    bool first = true;
    bool more;
    if (!p.next_element(first, more)) return false;
    if (!more) {
      p.settle(']');
      return p.fail_shape(missing_field_text(tag_key));
    }
    std::size_t index = 0;
    std::string tag;
    if (!read_tag(r, index, tag) || !dispatch<false>(index, r, out, std::move(tag))) return false;
    p.leave();
    return p.end_seq();
  }

  // The tag first, then the alternative's own keys in table order.
  static void write(std::string& out, const Variant& v, std::string_view tag_key) {
    std::visit(
        [&](const auto& alt) {
          using Alt = std::decay_t<decltype(alt)>;
          out += "{\"";
          out += tag_key;
          out += "\":";
          append_json_string(out, tag_of(alt));
          if constexpr (!FieldlessAlternative<Alt> && !FallbackAlternative<Alt>) {
            const std::size_t at = out.size();
            RecordCodec<Alt>::write(out, alt);  // "{...}": its brace becomes the comma
            if (out.size() - at == 2) {
              out.erase(at);  // every key left out
            } else {
              out[at] = ',';
              return;
            }
          }
          out += '}';
        },
        v);
  }

  // The answer form: the tag among the alternative's keys in ascending byte order.
  static void write_sorted(std::string& out, const Variant& v, std::string_view tag_key) {
    std::visit(
        [&](const auto& alt) {
          using Alt = std::decay_t<decltype(alt)>;
          std::string fields = "{}";
          if constexpr (!FieldlessAlternative<Alt> && !FallbackAlternative<Alt>) {
            fields.clear();
            write_sorted_value(fields, alt);  // "{...}", keys ascending
          }
          // Insert the tag before the first key that sorts after it.
          JsonPull p(fields);
          p.eat_char();
          bool first = true;
          bool more;
          std::string_view key;
          std::size_t at = fields.size() - 1;
          for (;;) {
            const std::size_t before = p.index();
            if (!p.next_key(first, more, key) || !more) break;
            if (key > tag_key) {
              at = before;
              break;
            }
            if (!p.object_colon() || !p.ignore_value()) break;
          }
          std::string tag = "\"" + std::string(tag_key) + "\":";
          append_json_string(tag, tag_of(alt));
          if (at == fields.size() - 1) {
            if (fields.size() > 2) tag.insert(tag.begin(), ',');
          } else {
            if (fields[at] == ',') ++at;  // after the comma of the previous member
            tag += ',';
          }
          fields.insert(at, tag);
          out += fields;
        },
        v);
  }

 private:
  template <class Alt>
  static std::string_view tag_of(const Alt& alt) {
    if constexpr (FallbackAlternative<Alt>) {
      return alt.tag;
    } else {
      return Alt::kTag;
    }
  }
};

}  // namespace rux::codec
