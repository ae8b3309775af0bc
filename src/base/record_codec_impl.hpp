// The generic reader and writer behind base/record_codec.hpp. Included by the .cpp file
// of each record (which instantiates the record's entry points with RUX_RECORD_CODEC)
// and by code that writes values field by field; everything else includes only the
// light header.
//
// Reading goes straight from the text into the struct: keys are matched as views over
// the text, strings without escapes are copied once into their members, and failure
// texts are only formatted when a read fails. The order of the steps mirrors the
// stored form's reader, so that each failure names the same place: a failure inside a
// value points just past what was read of it; a record-level failure (missing,
// duplicate or unknown field, short array) points past the closing bracket or the key.
#pragma once

#include <algorithm>
#include <bitset>
#include <limits>
#include <map>
#include <utility>

#include <boost/json/value.hpp>
#include <boost/pfr/tuple_size.hpp>

#include "base/json_pull.hpp"
#include "base/json_writer.hpp"
#include "base/record_codec.hpp"
#include "base/time.hpp"
#include "base/time_text.hpp"

namespace rux {

// Any JSON value kept as its text, exactly as it was read (nothing re-encoded). Written
// back unchanged; an empty text is written as null.
struct RawJson {
  std::string text;
  friend bool operator==(const RawJson&, const RawJson&) = default;
};

namespace codec {

struct Reader {
  JsonPull& pull;
  KeyAlias alias = nullptr;
  // Request bodies: read as from a parsed value (no positions, last key wins, aliases).
  bool value_mode = false;
};

// --- the built-in value forms (record_codec.cpp) ------------------------------------

inline bool read_str(JsonPull& p, std::string_view expected, std::string_view& out) {
  if (p.parse_whitespace() != '"') return p.fail_invalid_type(expected);
  p.eat_char();
  return p.parse_str(out);
}
bool read_bool(JsonPull& p, bool& out);
// A whole number within [min, max]; `type` names the width in failure texts ("u32").
bool read_signed(JsonPull& p, std::string_view type, std::int64_t min, std::int64_t max, std::int64_t& out);
bool read_unsigned(JsonPull& p, std::string_view type, std::uint64_t max, std::uint64_t& out);
bool read_double(JsonPull& p, double& out);
bool read_timestamp(JsonPull& p, Timestamp& out);
// The index of the spelling read, by the enum rules (a string, or an object whose only
// key is the spelling with the value null).
bool read_enum(Reader& r, const std::string_view* names, std::size_t count, std::size_t& out);
bool read_json_value(JsonPull& p, boost::json::value& out);
bool read_raw_json(JsonPull& p, RawJson& out);
void write_integer(std::string& out, std::int64_t v);
void write_unsigned(std::string& out, std::uint64_t v);

// Record-level failure texts.
std::string missing_field_text(std::string_view key);
std::string duplicate_field_text(std::string_view key);
std::string unknown_field_text(std::string_view key, const std::string_view* names, std::size_t count);
std::string invalid_length_text(std::size_t length, std::string_view name, std::size_t fields);
std::string struct_expected(std::string_view name);
ReadError to_read_error(const JsonError& e);

template <>
struct Codec<std::string> {
  static bool read(Reader& r, std::string& out) {
    std::string_view s;
    if (!read_str(r.pull, "a string", s)) return false;
    out.assign(s);
    return true;
  }
  static void write(std::string& out, const std::string& v) { append_json_string(out, v); }
};

template <>
struct Codec<bool> {
  static bool read(Reader& r, bool& out) { return read_bool(r.pull, out); }
  static void write(std::string& out, bool v) { out += v ? "true" : "false"; }
};

template <class T>
consteval std::string_view integer_type_name() {
  constexpr bool s = std::is_signed_v<T>;
  switch (sizeof(T)) {
    case 1: return s ? "i8" : "u8";
    case 2: return s ? "i16" : "u16";
    case 4: return s ? "i32" : "u32";
    default: return s ? "i64" : "u64";
  }
}

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static bool read(Reader& r, T& out) {
    if constexpr (std::is_signed_v<T>) {
      std::int64_t v;
      if (!read_signed(r.pull, integer_type_name<T>(), std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), v))
        return false;
      out = static_cast<T>(v);
    } else {
      std::uint64_t v;
      if (!read_unsigned(r.pull, integer_type_name<T>(), std::numeric_limits<T>::max(), v)) return false;
      out = static_cast<T>(v);
    }
    return true;
  }
  static void write(std::string& out, T v) {
    if constexpr (std::is_signed_v<T>) {
      write_integer(out, v);
    } else {
      write_unsigned(out, v);
    }
  }
};

template <>
struct Codec<double> {
  static bool read(Reader& r, double& out) { return read_double(r.pull, out); }
  static void write(std::string& out, double v) { append_json_double(out, v); }
};

template <>
struct Codec<Timestamp> {
  static bool read(Reader& r, Timestamp& out) { return read_timestamp(r.pull, out); }
  static void write(std::string& out, Timestamp v) {
    out += '"';
    append_rfc3339(out, v);
    out += '"';
  }
};

template <>
struct Codec<boost::json::value> {
  static bool read(Reader& r, boost::json::value& out) { return read_json_value(r.pull, out); }
  // Values built in memory keep their keys in ascending byte order.
  static void write(std::string& out, const boost::json::value& v) { write_json(out, v, KeyOrder::Sorted); }
};

template <>
struct Codec<RawJson> {
  static bool read(Reader& r, RawJson& out) { return read_raw_json(r.pull, out); }
  static void write(std::string& out, const RawJson& v) { out += v.text.empty() ? std::string_view("null") : v.text; }
};

template <class E>
struct Codec<E, std::enable_if_t<std::is_enum_v<E>>> {
  static_assert(spellings_fit<E>(), "the spellings do not match the members of the enum");
  static constexpr auto kNames = enum_spellings(Tag<E>{});
  static bool read(Reader& r, E& out) {
    std::size_t index;
    if (!read_enum(r, kNames.data(), kNames.size(), index)) return false;
    out = static_cast<E>(index);
    return true;
  }
  // Spellings are plain lower-case words: no escaping needed.
  static void write(std::string& out, E v) {
    out += '"';
    out += kNames[static_cast<std::size_t>(v)];
    out += '"';
  }
};

template <class T>
struct Codec<std::optional<T>> {
  static bool read(Reader& r, std::optional<T>& out) {
    if (r.pull.parse_whitespace() == 'n') {
      r.pull.eat_char();
      if (!r.pull.parse_ident("ull")) return false;
      out.reset();
      return true;
    }
    return Codec<T>::read(r, out.emplace());
  }
  static void write(std::string& out, const std::optional<T>& v) {
    if (v) {
      Codec<T>::write(out, *v);
    } else {
      out += "null";
    }
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static bool read(Reader& r, std::vector<T>& out) {
    JsonPull& p = r.pull;
    const int c = p.parse_whitespace();
    if (c != '[') return c == JsonPull::kEnd ? p.fail_peek(JsonCode::EofWhileParsingValue) : p.fail_invalid_type("a sequence");
    if (!p.enter()) return false;
    p.eat_char();
    out.clear();
    bool first = true;
    bool more;
    for (;;) {
      if (!p.next_element(first, more)) return false;
      if (!more) break;
      // Lists of stored records run to dozens of entries (search keys): start with room
      // for some rather than growing one by one.
      if (out.capacity() == 0) out.reserve(8);
      if constexpr (std::is_same_v<T, std::string>) {
        // Built straight from the text rather than assigned into an empty string.
        std::string_view s;
        if (!read_str(p, "a string", s)) return false;
        out.emplace_back(s);
      } else {
        if (!Codec<T>::read(r, out.emplace_back())) return false;
      }
    }
    p.leave();
    return p.end_seq();
  }
  static void write(std::string& out, const std::vector<T>& v) {
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i != 0) out += ',';
      Codec<T>::write(out, v[i]);
    }
    out += ']';
  }
};

// A JSON object read as a map whose key texts `read_key(pull, text, key)` turns into
// `Key`s (refusing a text with a failure of its own); a repeated key keeps its last
// value. Maps keyed by something other than text (a plan, a size name) read through it.
template <class Key, class T, class ReadKey>
bool read_keyed_map(Reader& r, std::map<Key, T>& out, ReadKey&& read_key) {
  JsonPull& p = r.pull;
  const int c = p.parse_whitespace();
  if (c != '{') return c == JsonPull::kEnd ? p.fail_peek(JsonCode::EofWhileParsingValue) : p.fail_invalid_type("a map");
  if (!p.enter()) return false;
  p.eat_char();
  out.clear();
  bool first = true;
  bool more;
  std::string_view key_view;
  for (;;) {
    if (!p.next_key(first, more, key_view)) return false;
    if (!more) break;
    Key key{};
    if (!read_key(p, key_view, key)) return false;
    if (!p.object_colon()) return false;
    T value{};
    if (!Codec<T>::read(r, value)) return false;
    out.insert_or_assign(std::move(key), std::move(value));
  }
  p.leave();
  return p.end_map();
}

// A JSON object of values by key; a repeated key keeps its last value. Written in the
// map's (ascending byte) order.
template <class T>
struct Codec<std::map<std::string, T>> {
  static bool read(Reader& r, std::map<std::string, T>& out) {
    return read_keyed_map(r, out, [](JsonPull&, std::string_view text, std::string& key) {
      key.assign(text);
      return true;
    });
  }
  static void write(std::string& out, const std::map<std::string, T>& v) {
    out += '{';
    bool first = true;
    for (const auto& [key, value] : v) {
      if (!first) out += ',';
      first = false;
      append_json_string(out, key);
      out += ':';
      Codec<T>::write(out, value);
    }
    out += '}';
  }
};

// --- records ---------------------------------------------------------------------------

template <class T>
struct RecordCodec {
  static constexpr auto kDesc = describe(Tag<T>{});
  static constexpr std::size_t kSize = kDesc.kSize;
  using Indices = std::make_index_sequence<kSize>;

  static constexpr auto kKeys = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<std::string_view, kSize>{std::get<I>(kDesc.fields).key...};
  }(Indices{});
  static constexpr auto kPresence = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<Presence, kSize>{std::get<I>(kDesc.fields).presence...};
  }(Indices{});

  // Keys are short: a byte loop beats a call to memcmp.
  static bool same_key(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i]) return false;
    return true;
  }
  static int find(std::string_view key) {
    for (std::size_t i = 0; i < kSize; ++i)
      if (same_key(kKeys[i], key)) return static_cast<int>(i);
    return -1;
  }
  // Stored bodies list their keys in declaration order: try the one after the last.
  static int find_from(std::string_view key, std::size_t hint) {
    if (hint < kSize && same_key(kKeys[hint], key)) return static_cast<int>(hint);
    return find(key);
  }

  template <std::size_t I>
  static bool read_field(Reader& r, T& out) {
    constexpr auto f = std::get<I>(kDesc.fields);
    using M = typename decltype(f)::Member;
    if (!r.value_mode) return Codec<M>::read(r, out.*(f.member));
    // A repeated key replaces the whole value read before it.
    M fresh{};
    if (!Codec<M>::read(r, fresh)) return false;
    out.*(f.member) = std::move(fresh);
    return true;
  }

  static bool read_field_at(std::size_t index, Reader& r, T& out) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      bool ok = false;
      (void)((index == I ? (ok = read_field<I>(r, out), true) : false) || ...);
      return ok;
    }(Indices{});
  }

  static bool read(Reader& r, T& out) {
    JsonPull& p = r.pull;
    const int c = p.parse_whitespace();
    if (c == '{') {
      if (!p.enter()) return false;
      p.eat_char();
      if (!(r.value_mode ? read_object_as_value(r, out) : read_object(r, out))) return false;
      p.leave();
      return p.end_map();
    }
    if (c == '[') {
      if (!p.enter()) return false;
      p.eat_char();
      if (!read_array(r, out)) return false;
      p.leave();
      return p.end_seq();
    }
    if (c == JsonPull::kEnd) return p.fail_peek(JsonCode::EofWhileParsingValue);
    return p.fail_invalid_type(struct_expected(kDesc.name));
  }

  // A failure of the record itself: it names the place after the closing bracket (or
  // after the key), where the reader stopped.
  static bool fail_record(JsonPull& p, char close, const std::string& message) {
    p.settle(close);
    return p.fail_shape(message);
  }

  static bool read_object(Reader& r, T& out) {
    JsonPull& p = r.pull;
    std::bitset<kSize> seen;
    bool first = true;
    bool more;
    std::string_view key;
    std::size_t hint = 0;
    for (;;) {
      if (!p.next_key(first, more, key)) return false;
      if (!more) break;
      const int index = find_from(key, hint);
      if (index < 0) {
        if (kDesc.deny_unknown) return fail_record(p, '}', unknown_field_text(key, kKeys.data(), kSize));
        // Skipping keeps its own stack: an unknown value may nest to any depth.
        if (!p.object_colon() || !p.ignore_value()) return false;
        continue;
      }
      if (seen[static_cast<std::size_t>(index)]) return fail_record(p, '}', duplicate_field_text(key));
      if (!p.object_colon() || !read_field_at(static_cast<std::size_t>(index), r, out)) return false;
      seen[static_cast<std::size_t>(index)] = true;
      hint = static_cast<std::size_t>(index) + 1;
    }
    return check_missing(p, seen);
  }

  static bool check_missing(JsonPull& p, const std::bitset<kSize>& seen) {
    for (std::size_t i = 0; i < kSize; ++i)
      if (!seen[i] && kPresence[i] == Presence::Required) return fail_record(p, '}', missing_field_text(kKeys[i]));
    return true;
  }

  // The object of a request body, read as a parsed object would be: a repeated key
  // keeps its last value, an alias key fills its field and beats the field's own key,
  // and a value that does not fit only fails when no later value replaces it.
  static bool read_object_as_value(Reader& r, T& out) {
    JsonPull& p = r.pull;
    enum class Source : std::uint8_t { None, Direct, Alias };
    std::array<Source, kSize> source{};
    std::array<std::uint32_t, kSize> pending_order{};  // 0: no pending failure
    std::array<std::string, kSize> pending;
    std::uint32_t order = 0;
    std::bitset<kSize> seen;
    bool first = true;
    bool more;
    std::string_view key;
    for (;;) {
      if (!p.next_key(first, more, key)) return false;
      if (!more) break;
      int index = find(key);
      bool via_alias = false;
      if (index < 0 && r.alias != nullptr) {
        for (std::size_t i = 0; i < kSize && index < 0; ++i) {
          const std::string_view alias = r.alias(kKeys[i]);
          if (!alias.empty() && alias == key && find(alias) < 0) {
            index = static_cast<int>(i);
            via_alias = true;
          }
        }
      }
      if (index < 0 && kDesc.deny_unknown) return p.fail_shape(unknown_field_text(key, kKeys.data(), kSize));
      if (!p.object_colon()) return false;
      const auto i = static_cast<std::size_t>(index);
      if (index < 0 || (!via_alias && source[i] == Source::Alias)) {
        if (!p.ignore_value()) return false;
        continue;
      }
      const std::size_t start = p.index();
      ++order;
      if (read_field_at(i, r, out)) {
        pending_order[i] = 0;
      } else {
        if (p.error().kind == JsonError::Kind::Syntax) return false;
        pending[i] = p.error().message;
        pending_order[i] = order;
        p.clear_failure();
        p.set_index(start);
        if (!p.ignore_value()) return false;
      }
      source[i] = via_alias ? Source::Alias : Source::Direct;
      seen[i] = true;
    }
    std::size_t worst = kSize;
    for (std::size_t i = 0; i < kSize; ++i)
      if (pending_order[i] != 0 && (worst == kSize || pending_order[i] < pending_order[worst])) worst = i;
    if (worst != kSize) return p.fail_shape(pending[worst]);
    return check_missing(p, seen);
  }

  static bool read_array(Reader& r, T& out) {
    JsonPull& p = r.pull;
    bool first = true;
    bool more;
    for (std::size_t i = 0; i < kSize; ++i) {
      if (!p.next_element(first, more)) return false;
      if (!more) {
        if (kPresence[i] == Presence::Default) continue;
        return fail_record(p, ']', invalid_length_text(i, kDesc.name, kSize));
      }
      if (!read_field_at(i, r, out)) return false;
    }
    if (!r.value_mode) return true;
    // A parsed array names its whole length when it has elements to spare.
    std::size_t length = kSize;
    bool surplus = false;
    for (;;) {
      if (!p.next_element(first, more)) return false;
      if (!more) break;
      if (!p.ignore_value()) return false;
      ++length;
      surplus = true;
    }
    if (surplus) return p.fail_shape("invalid length " + std::to_string(length) + ", expected fewer elements in array");
    return true;
  }

  // The field indices with their keys in ascending byte order, worked out once per
  // record type while compiling.
  static constexpr auto kSortedOrder = [] {
    std::array<std::size_t, kSize> order{};
    for (std::size_t i = 0; i < kSize; ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [](std::size_t a, std::size_t b) { return kKeys[a] < kKeys[b]; });
    return order;
  }();
  static_assert(
      [] {
        for (std::size_t i = 1; i < kSize; ++i)
          if (kKeys[kSortedOrder[i - 1]] == kKeys[kSortedOrder[i]]) return false;
        return true;
      }(),
      "two fields of the record share a key");

  static void write(std::string& out, const T& v) {
    out += '{';
    bool first = true;
    std::apply([&](const auto&... f) { (write_field<KeyOrder::Insertion>(out, v, f, first), ...); }, kDesc.fields);
    out += '}';
  }

  static void write_sorted(std::string& out, const T& v) {
    out += '{';
    bool first = true;
    [&]<std::size_t... J>(std::index_sequence<J...>) {
      (write_field<KeyOrder::Sorted>(out, v, std::get<kSortedOrder[J]>(kDesc.fields), first), ...);
    }(Indices{});
    out += '}';
  }

  template <KeyOrder Order, class F>
  static void write_field(std::string& out, const T& v, const F& f, bool& first);
};

// Anything that is not one of the forms above is a described record.
template <class T, class Enable>
struct Codec : RecordCodec<T> {};

// Whether the field table of `T` names each member of the struct once: as many fields
// as the struct has members, no member twice. RUX_RECORD_CODEC checks it.
template <class T>
consteval bool covers_every_member() {
  using C = RecordCodec<T>;
  if (boost::pfr::tuple_size_v<T> != C::kSize) return false;
  return []<std::size_t... I>(std::index_sequence<I...>) {
    bool distinct = true;
    auto against = [&]<std::size_t A>(std::integral_constant<std::size_t, A>) {
      const auto a = std::get<A>(C::kDesc.fields).member;
      ((I > A ? (void)([&] {
         const auto b = std::get<I>(C::kDesc.fields).member;
         if constexpr (std::is_same_v<decltype(a), decltype(b)>) distinct = distinct && a != b;
       }())
              : (void)0),
       ...);
    };
    (against(std::integral_constant<std::size_t, I>{}), ...);
    return distinct;
  }(typename C::Indices{});
}

// --- the sorted form -----------------------------------------------------------------
//
// Answers list every object's keys in ascending byte order, at every depth: described
// records through their sorted field order, maps in their own order, JSON values sorted
// as they are written. Values without keys are written as in the stored form.

template <class T>
inline constexpr bool kIsVector = false;
template <class T>
inline constexpr bool kIsVector<std::vector<T>> = true;
template <class T>
inline constexpr bool kIsStringMap = false;
template <class T>
inline constexpr bool kIsStringMap<std::map<std::string, T>> = true;

template <class T>
concept DescribedRecord = std::is_base_of_v<RecordCodec<T>, Codec<T>>;

void write_raw_json_sorted(std::string& out, const RawJson& v);

// A value form of its own (a tagged union, say) that holds keys gives its sorted form
// as Codec<T>::write_sorted.
template <class T>
concept SortsItself = requires(std::string& out, const T& v) { Codec<T>::write_sorted(out, v); };

template <class T>
void write_sorted_value(std::string& out, const T& v) {
  if constexpr (DescribedRecord<T>) {
    RecordCodec<T>::write_sorted(out, v);
  } else if constexpr (SortsItself<T>) {
    Codec<T>::write_sorted(out, v);
  } else if constexpr (kIsOptional<T>) {
    if (v) {
      write_sorted_value(out, *v);
    } else {
      out += "null";
    }
  } else if constexpr (kIsVector<T>) {
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i != 0) out += ',';
      write_sorted_value(out, v[i]);
    }
    out += ']';
  } else if constexpr (kIsStringMap<T>) {
    // std::map orders std::string keys by their bytes, as unsigned chars.
    out += '{';
    bool first = true;
    for (const auto& [key, value] : v) {
      if (!first) out += ',';
      first = false;
      append_json_string(out, key);
      out += ':';
      write_sorted_value(out, value);
    }
    out += '}';
  } else if constexpr (std::is_same_v<T, RawJson>) {
    write_raw_json_sorted(out, v);
  } else {
    Codec<T>::write(out, v);
  }
}

template <class T>
template <KeyOrder Order, class F>
void RecordCodec<T>::write_field(std::string& out, const T& v, const F& f, bool& first) {
  using M = typename F::Member;
  const M& value = v.*(f.member);
  if (f.omit != nullptr && f.omit(value)) return;
  if (!first) out += ',';
  first = false;
  out += '"';
  out += f.key;
  out += "\":";
  if constexpr (Order == KeyOrder::Sorted) {
    write_sorted_value(out, value);
  } else {
    Codec<M>::write(out, value);
  }
}

// Writes an object one field at a time, for JSON that is assembled by hand rather than
// from a described record: each field adds a comma when the object already has a
// member, then the key and the value in its stored form.
class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
  template <class V>
  ObjectWriter& field(std::string_view key, const V& value) {
    key_(key);
    Codec<V>::write(out_, value);
    return *this;
  }
  // The value as JSON text written elsewhere.
  ObjectWriter& raw_field(std::string_view key, std::string_view json) {
    key_(key);
    out_ += json;
    return *this;
  }
  void close() { out_ += '}'; }

 private:
  void key_(std::string_view key) {
    if (has_member_) out_ += ',';
    has_member_ = true;
    append_json_string(out_, key);
    out_ += ':';
  }
  std::string& out_;
  bool has_member_ = false;
};

template <class T>
void write_value(std::string& out, const T& value) {
  Codec<T>::write(out, value);
}

}  // namespace codec

template <class T>
RecordResult<T> read_record(std::string_view text) {
  JsonPull p(text);
  codec::Reader r{p};
  RecordResult<T> result(std::in_place);  // read in place: no move of the finished record
  if (!codec::Codec<T>::read(r, *result) || !p.end()) return std::unexpected(codec::to_read_error(p.error()));
  return result;
}

template <class T>
RecordResult<T> read_request_body(std::string_view text, KeyAlias alias) {
  // First as a parsed value would be: all syntax failures come from this pass.
  {
    JsonPull check(text);
    if (!check.check_value() || !check.end()) return std::unexpected(codec::to_read_error(check.error()));
  }
  JsonPull p(text, /*positions=*/false);
  p.disable_depth_limit();
  codec::Reader r{p, alias, /*value_mode=*/true};
  T out{};
  if (!codec::Codec<T>::read(r, out)) return std::unexpected(codec::to_read_error(p.error()));
  return out;
}

template <class T>
void append_record(std::string& out, const T& record) {
  codec::Codec<T>::write(out, record);
}

template <class T>
std::string write_record(const T& record) {
  std::string out;
  out.reserve(256);
  codec::Codec<T>::write(out, record);
  return out;
}

template <class T>
void append_record_sorted(std::string& out, const T& record) {
  codec::write_sorted_value(out, record);
}

template <class T>
std::string write_record_sorted(const T& record) {
  std::string out;
  out.reserve(256);
  codec::write_sorted_value(out, record);
  return out;
}

}  // namespace rux

// Instantiates the entry points of a described record once, in its .cpp file.
#define RUX_RECORD_CODEC(T)                                                                     \
  static_assert(::rux::codec::covers_every_member<T>(), "the field table of " #T " misses a member"); \
  template ::rux::RecordResult<T> rux::read_record<T>(std::string_view);                        \
  template ::rux::RecordResult<T> rux::read_request_body<T>(std::string_view, ::rux::KeyAlias); \
  template void rux::append_record<T>(std::string&, const T&);                                  \
  template std::string rux::write_record<T>(const T&);                                  \
  template void rux::append_record_sorted<T>(std::string&, const T&);                           \
  template std::string rux::write_record_sorted<T>(const T&);
