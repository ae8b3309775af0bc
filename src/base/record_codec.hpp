// The record codec: how every stored record and every request body is read and written.
//
// A record is a plain struct plus a description: its name and a table of fields, each
// with its JSON key, the member it fills, what an absent key means and when the writer
// leaves the key out. One generic reader and one generic writer serve every record
// (base/record_codec_impl.hpp); the value forms follow from the member types (text,
// booleans, integers of each width, doubles, Timestamp, enums as their spellings,
// optional values, vectors, maps, nested records, any JSON value).
//
// Why not a JSON library's generic conversion: the stored form and the API fix exact
// failure texts ("missing field `id` at line 1 column 2", "duplicate field `id`",
// "invalid length 11, expected struct UserRecord with 18 elements"), the array form of a
// record, a nesting limit, and the difference between an absent key and `null`. Generic
// conversions truncate 1.5 to 1, wrap -1 into an unsigned field and let a repeated key
// win silently.
//
// Describing a record (in its header, so nested uses can see it):
//
//   struct UserIdentity { std::string issuer; std::string subject; ... };
//   constexpr auto describe(codec::Tag<UserIdentity>) {
//     return codec::record("UserIdentity",
//                          codec::field("issuer", &UserIdentity::issuer),
//                          codec::field("subject", &UserIdentity::subject));
//   }
//
// and once in its .cpp, after including base/record_codec_impl.hpp:
//
//   RUX_RECORD_CODEC(UserIdentity)
//
// Absence rules: a plain member is required (absent fails with "missing field"); a
// std::optional member reads an absent key or `null` as no value but must be present in
// the array form; `.defaulted()` lets the key be absent, and the array form end before
// it, keeping the member's initial value (write the default as the struct's member
// initialiser). `null` is accepted only where the member is optional or takes any JSON
// value. Writing puts every field in declaration order, `null` for no value, unless an
// `omit_if_*` rule leaves the key out; the answer form (write_record_sorted) puts the
// keys in ascending byte order instead, by an order worked out once per record type.
//
// Enums are described by their spellings in declaration order, next to the enum:
//
//   enum class UserRole { Owner, Admin, Member };
//   RUX_ENUM_SPELLINGS(UserRole, "owner", "admin", "member")
//
// Every use of the spellings checks while compiling that there is exactly one spelling
// for each member of the enum (members numbered 0, 1, 2, ... as declared).
//
// A record's field table must name every member of the struct: RUX_RECORD_CODEC refuses
// to compile a record whose table is shorter than the struct.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/utf8.hpp"

namespace rux {

enum class ReadErrorKind : std::uint8_t {
  Syntax,  // the text is not JSON, or nests deeper than the limit
  Shape,   // JSON that does not fit the record
};

struct ReadError {
  ReadErrorKind kind = ReadErrorKind::Shape;
  std::string message;

  friend bool operator==(const ReadError&, const ReadError&) = default;
};

template <class T>
using RecordResult = std::expected<T, ReadError>;

// The alias of a field name in request bodies ("workspace_id" gives "space_id"), or an
// empty view when it has none.
using KeyAlias = std::string_view (*)(std::string_view field);

// A stored body: one JSON text holding the record's object or array form, nothing but
// whitespace after it. Failures carry " at line L column C".
template <class T>
[[nodiscard]] RecordResult<T> read_record(std::string_view text);

// A request body, read as if it had first been parsed into a JSON value: any syntax
// failure anywhere in the text (or nesting past 127 levels) is a Syntax error with its
// position; otherwise the record is read with Shape errors that carry no position. As
// in a parsed object, a repeated key keeps its last value; a key that is the alias of
// a field fills that field, and wins over the field's own key when both come.
template <class T>
[[nodiscard]] RecordResult<T> read_request_body(std::string_view text, KeyAlias alias = nullptr);

// The compact stored form: keys in declaration order.
template <class T>
void append_record(std::string& out, const T& record);
template <class T>
[[nodiscard]] std::string write_record(const T& record);

// The answer form: the keys of every object, at every depth (nested records, maps,
// records in vectors, JSON values), in ascending byte order. The `omit_if_*` rules
// hold as in the stored form.
template <class T>
void append_record_sorted(std::string& out, const T& record);
template <class T>
[[nodiscard]] std::string write_record_sorted(const T& record);

namespace codec {

template <class T>
struct Tag {};

// Whether `V` is a named member of its enum, read from the name the compiler gives the
// template argument: "E::Member" for a member, "(E)7" for a value without a name (GCC
// and Clang alike).
template <auto V>
consteval bool is_named_enumerator() {
  const std::string_view f = __PRETTY_FUNCTION__;
  const std::size_t start = f.find("V = ");
  if (start == std::string_view::npos) return true;  // an unknown compiler: no check
  const std::string_view value = f.substr(start + 4, f.find_first_of(";]", start) - start - 4);
  const std::size_t paren = value.rfind(')');
  if (paren == std::string_view::npos || paren + 1 == value.size()) return true;
  for (const char c : value.substr(paren + 1))
    if ((c < '0' || c > '9') && c != '-') return true;
  return false;
}

// One spelling for each member of `E`: values 0 to n - 1 are members, n is not.
template <class E>
consteval bool spellings_fit() {
  constexpr std::size_t n = std::tuple_size_v<decltype(enum_spellings(Tag<E>{}))>;
  return []<std::size_t... I>(std::index_sequence<I...>) {
    return (is_named_enumerator<static_cast<E>(I)>() && ...) && !is_named_enumerator<static_cast<E>(n)>();
  }(std::make_index_sequence<n>{});
}

struct Reader;  // the reading state, in record_codec_impl.hpp

// The value form of a member type. Specialised for the built-in forms in
// record_codec_impl.hpp; a type with its own text form (an image name) specialises it
// next to its declaration.
template <class T, class Enable = void>
struct Codec;

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

enum class Presence : std::uint8_t {
  Required,  // absent fails with "missing field"
  Optional,  // absent keeps the initial value; the array form must carry it
  Default,   // absent, or cut off at the end of the array form, keeps the initial value
};

template <class R, class M>
struct Field {
  using Record = R;
  using Member = M;

  std::string_view key;
  M R::*member;
  Presence presence;
  bool (*omit)(const M&) = nullptr;  // the writer leaves the key out when this says so

  [[nodiscard]] constexpr Field defaulted() const {
    Field f = *this;
    f.presence = Presence::Default;
    return f;
  }
  [[nodiscard]] constexpr Field required() const {
    Field f = *this;
    f.presence = Presence::Required;
    return f;
  }
  // Absent reads as the initial value, but the array form must carry the field.
  [[nodiscard]] constexpr Field optional_key() const {
    Field f = *this;
    f.presence = Presence::Optional;
    return f;
  }
  [[nodiscard]] constexpr Field omit_when(bool (*pred)(const M&)) const {
    Field f = *this;
    f.omit = pred;
    return f;
  }
  [[nodiscard]] constexpr Field omit_if_none() const {
    return omit_when([](const M& v) { return !v.has_value(); });
  }
  [[nodiscard]] constexpr Field omit_if_empty() const {
    return omit_when([](const M& v) { return v.empty(); });
  }
  [[nodiscard]] constexpr Field omit_if_false() const {
    return omit_when([](const M& v) { return !v; });
  }
};

template <class R, class M>
[[nodiscard]] constexpr Field<R, M> field(std::string_view key, M R::*member) {
  return Field<R, M>{key, member, kIsOptional<M> ? Presence::Optional : Presence::Required};
}

template <class R, class... F>
struct Record {
  std::string_view name;
  std::tuple<F...> fields;
  bool deny_unknown = false;  // an unknown key fails instead of being skipped

  static constexpr std::size_t kSize = sizeof...(F);

  [[nodiscard]] constexpr Record deny_unknown_keys() const {
    Record r = *this;
    r.deny_unknown = true;
    return r;
  }
};

// Keys are plain ASCII names: the writer puts them in quotes as they stand.
template <class F0, class... F>
[[nodiscard]] constexpr auto record(std::string_view name, F0 first, F... rest) {
  return Record<typename F0::Record, F0, F...>{name, {first, rest...}};
}

}  // namespace codec

// The spelling of an enum value, and the value of a spelling.
template <class E>
[[nodiscard]] constexpr std::string_view enum_text(E value) {
  static_assert(codec::spellings_fit<E>(), "the spellings do not match the members of the enum");
  return enum_spellings(codec::Tag<E>{})[static_cast<std::size_t>(value)];
}
template <class E>
[[nodiscard]] constexpr std::optional<E> enum_from_text(std::string_view text) {
  static_assert(codec::spellings_fit<E>(), "the spellings do not match the members of the enum");
  const auto names = enum_spellings(codec::Tag<E>{});
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == text) return static_cast<E>(i);
  return std::nullopt;
}

// Row iteration for list reads: a source yields body texts one row at a time (the
// SQLite store steps its statement and checks that column 0 is text); the rows are read
// as records in order. The first failure, of the source, of the text's UTF-8 or of a
// record, ends the list: no partial list, no skipped row.
//
// `next_body()` returns the body of the next row, std::nullopt at the end, or the
// failure text of the step.
using BodyStep = std::expected<std::optional<std::string_view>, std::string>;

template <class T, class NextBody>
class RecordRows {
 public:
  explicit RecordRows(NextBody next) : next_(std::move(next)) {}

  // The next record, std::nullopt at the end, or the failure that ended the list. Not
  // stepped again once it has ended.
  std::expected<std::optional<T>, std::string> next() {
    if (done_) return std::optional<T>{};
    BodyStep step = next_();
    if (!step) return end_with(std::move(step.error()));
    if (!*step) {
      done_ = true;
      return std::optional<T>{};
    }
    if (!is_valid_utf8(**step)) return end_with("invalid UTF-8 in column 0");
    RecordResult<T> record = read_record<T>(**step);
    if (!record) return end_with(std::move(record.error().message));
    return std::optional<T>(std::move(*record));
  }

 private:
  std::expected<std::optional<T>, std::string> end_with(std::string failure) {
    done_ = true;
    return std::unexpected(std::move(failure));
  }
  NextBody next_;
  bool done_ = false;
};

// Every record of the rows, in order, or the first failure.
template <class T, class NextBody>
[[nodiscard]] std::expected<std::vector<T>, std::string> collect_records(NextBody next) {
  RecordRows<T, NextBody> rows(std::move(next));
  std::vector<T> out;
  for (;;) {
    auto step = rows.next();
    if (!step) return std::unexpected(std::move(step.error()));
    if (!*step) return out;
    out.push_back(std::move(**step));
  }
}

}  // namespace rux

// The spellings of enum `E` in declaration order (see the top of this file).
#define RUX_ENUM_SPELLINGS(E, ...)                      \
  constexpr auto enum_spellings(::rux::codec::Tag<E>) { \
    return std::to_array<std::string_view>({__VA_ARGS__}); \
  }
