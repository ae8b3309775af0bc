#include "base/record_codec_impl.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace rux {
namespace {

// Small records that exercise each value form; the records of the stores have their
// own tables in src/records/.
enum class Colour { Red, Green, Blue };
RUX_ENUM_SPELLINGS(Colour, "red", "green", "blue")

struct Inner {
  std::string a;
  std::int32_t b = 0;
  friend bool operator==(const Inner&, const Inner&) = default;
};
constexpr auto describe(codec::Tag<Inner>) {
  return codec::record("Inner", codec::field("a", &Inner::a), codec::field("b", &Inner::b));
}

struct Tinted {
  Colour c = Colour::Red;
  friend bool operator==(const Tinted&, const Tinted&) = default;
};
constexpr auto describe(codec::Tag<Tinted>) { return codec::record("Tinted", codec::field("c", &Tinted::c)); }

struct Holder {
  boost::json::value v;
  friend bool operator==(const Holder&, const Holder&) = default;
};
constexpr auto describe(codec::Tag<Holder>) { return codec::record("Holder", codec::field("v", &Holder::v)); }

struct Strict {
  std::string a;
  friend bool operator==(const Strict&, const Strict&) = default;
};
constexpr auto describe(codec::Tag<Strict>) {
  return codec::record("Strict", codec::field("a", &Strict::a)).deny_unknown_keys();
}

struct Scoped {
  std::string workspace_id;
  std::optional<std::string> name;
  std::optional<Inner> inner;
  friend bool operator==(const Scoped&, const Scoped&) = default;
};
constexpr auto describe(codec::Tag<Scoped>) {
  return codec::record("Scoped", codec::field("workspace_id", &Scoped::workspace_id),
                       codec::field("name", &Scoped::name), codec::field("inner", &Scoped::inner));
}

// Every form at once, for round trips and defaults.
struct Sample {
  std::string id;
  std::uint32_t count = 0;
  bool flag = false;
  std::optional<std::string> note;
  Colour colour = Colour::Red;
  std::vector<Inner> items;
  std::optional<Inner> inner;
  Timestamp at;
  boost::json::value any;
  RawJson raw;
  std::map<std::string, std::int64_t> counts;
  double ratio = 0.5;
  std::uint8_t small = 0;
  std::optional<std::string> tail;
  friend bool operator==(const Sample&, const Sample&) = default;
};
constexpr auto describe(codec::Tag<Sample>) {
  using S = Sample;
  using codec::field;
  return codec::record("Sample", field("id", &S::id), field("count", &S::count), field("flag", &S::flag),
                       field("note", &S::note), field("colour", &S::colour), field("items", &S::items),
                       field("inner", &S::inner), field("at", &S::at), field("any", &S::any), field("raw", &S::raw),
                       field("counts", &S::counts).defaulted(), field("ratio", &S::ratio).defaulted(),
                       field("small", &S::small).defaulted(), field("tail", &S::tail).defaulted().omit_if_none());
}

// Descriptions that cannot compile as records: RUX_RECORD_CODEC refuses a table that
// misses a member (or names one twice in place of another), and every use of an enum's
// spellings refuses a list longer or shorter than the enum, or an enum with gaps.
struct Partial {
  std::string a;
  std::int32_t b = 0;
};
constexpr auto describe(codec::Tag<Partial>) { return codec::record("Partial", codec::field("a", &Partial::a)); }
struct Twice {
  std::string a;
  std::string b;
};
constexpr auto describe(codec::Tag<Twice>) {
  return codec::record("Twice", codec::field("a", &Twice::a), codec::field("b", &Twice::a));
}
static_assert(!codec::covers_every_member<Partial>());
static_assert(!codec::covers_every_member<Twice>());
static_assert(codec::covers_every_member<Sample>() && codec::covers_every_member<Scoped>());

enum class Short { A, B, C };
RUX_ENUM_SPELLINGS(Short, "a", "b")
enum class Long { A };
RUX_ENUM_SPELLINGS(Long, "a", "b")
enum class Gapped { A = 0, B = 2 };
RUX_ENUM_SPELLINGS(Gapped, "a", "b")
enum class Narrow : std::uint8_t { A, B9 };
RUX_ENUM_SPELLINGS(Narrow, "a", "b9")
static_assert(!codec::spellings_fit<Short>() && !codec::spellings_fit<Long>() && !codec::spellings_fit<Gapped>());
static_assert(codec::spellings_fit<Colour>() && codec::spellings_fit<Narrow>());

std::string_view space_alias(std::string_view field) { return field == "workspace_id" ? "space_id" : ""; }

template <class T>
std::string outcome(const RecordResult<T>& r) {
  return r ? write_record(*r) : r.error().message;
}

struct Case {
  std::string input;
  std::string expected;  // the record written back, or the failure text
};

TEST(RecordCodec, InnerRecordTexts) {
  const std::string deep_unknown = "{\"z\":" + std::string(200, '[') + std::string(200, ']') + ",\"a\":\"x\",\"b\":1}";
  const Case cases[] = {
      {R"({"a":"x","b":1})", R"({"a":"x","b":1})"},
      {R"({"b":1,"a":"x"})", R"({"a":"x","b":1})"},
      {"  {\"a\" : \"x\" ,\n \"b\":1}\n  ", R"({"a":"x","b":1})"},
      {R"(["x",1])", R"({"a":"x","b":1})"},
      {R"({"z":5,"a":"x","q":{"w":[1,{"e":null}]},"b":1,"z":"again"})", R"({"a":"x","b":1})"},
      {deep_unknown, R"({"a":"x","b":1})"},
      {R"({"a":"\u00e9\ud83d\ude00\n\"\\\/","b":-2147483648})", "{\"a\":\"é😀\\n\\\"\\\\/\",\"b\":-2147483648}"},
      {"{}", "missing field `a` at line 1 column 2"},
      {R"({"a":"x"})", "missing field `b` at line 1 column 9"},
      {R"({"a":"x","a":"x","b":1})", "duplicate field `a` at line 1 column 12"},
      {R"({"a":"x","b":1.0})", "invalid type: floating point `1.0`, expected i32 at line 1 column 16"},
      {R"({"a":"x","b":1e3})", "invalid type: floating point `1000.0`, expected i32 at line 1 column 16"},
      {R"({"a":"x","b":-0})", "invalid type: floating point `-0.0`, expected i32 at line 1 column 15"},
      {R"({"a":"x","b":3000000000})", "invalid value: integer `3000000000`, expected i32 at line 1 column 23"},
      {R"({"a":"x","b":99999999999999999999})",
       "invalid type: floating point `1e20`, expected i32 at line 1 column 33"},
      {R"({"a":null,"b":1})", "invalid type: null, expected a string at line 1 column 9"},
      {R"({"a":5,"b":1})", "invalid type: integer `5`, expected a string at line 1 column 6"},
      {R"({"a":true,"b":1})", "invalid type: boolean `true`, expected a string at line 1 column 9"},
      {R"({"a":[1],"b":1})", "invalid type: sequence, expected a string at line 1 column 5"},
      {R"({"a":{},"b":1})", "invalid type: map, expected a string at line 1 column 5"},
      {R"({"a":"x","b":"1"})", "invalid type: string \"1\", expected i32 at line 1 column 16"},
      {"{\n\"a\":5}", "invalid type: integer `5`, expected a string at line 2 column 5"},
      // What was found is named as a debugging view of the string would show it.
      {R"({"a":"x","b":"a\"b\u000a\t\u0001\u0000é\u200b\u0301x\\"})",
       R"(invalid type: string "a\"b\n\t\u{1}\0é\u{200b}\u{301}x\\", expected i32 at line 1 column 56)"},
      {R"({"a":"x","b":"\u00a0 \u2028"})", R"(invalid type: string "\u{a0} \u{2028}", expected i32 at line 1 column 28)"},
      {R"(["x"])", "invalid length 1, expected struct Inner with 2 elements at line 1 column 5"},
      {R"([])", "invalid length 0, expected struct Inner with 2 elements at line 1 column 2"},
      {R"(["x",1,2])", "trailing characters at line 1 column 8"},
      {R"(["x",1,])", "trailing comma at line 1 column 8"},
      {R"({"a":"x","b":1} {})", "trailing characters at line 1 column 17"},
      {R"("x")", "invalid type: string \"x\", expected struct Inner at line 1 column 3"},
      {R"(null)", "invalid type: null, expected struct Inner at line 1 column 4"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  ", "EOF while parsing a value at line 1 column 2"},
      {R"({"a":"x","b":1,})", "trailing comma at line 1 column 16"},
      {R"({"a":"x" "b":1})", "expected `,` or `}` at line 1 column 10"},
      {R"({"a" "x"})", "expected `:` at line 1 column 6"},
      {R"({"a":"x","b":1)", "EOF while parsing an object at line 1 column 14"},
      {R"({"a":"\ud800","b":1})", "unexpected end of hex escape at line 1 column 13"},
      {R"({"a":"\udc00","b":1})", "lone leading surrogate in hex escape at line 1 column 12"},
      {"{\"a\":\"x\x01\",\"b\":1}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 8"},
      {R"({"a":"x\q","b":1})", "invalid escape at line 1 column 9"},
      {"{\"a\":\"\xff\",\"b\":1}", "invalid unicode code point at line 1 column 8"},
      // A skipped value keeps the skipping rules: no trailing comma check of its own.
      {R"({"z":[1,],"a":"x","b":1})", "expected value at line 1 column 9"},
      {R"({"z":{"k":1,},"a":"x","b":1})", "key must be a string at line 1 column 13"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(read_record<Inner>(c.input)), c.expected) << c.input;
}

TEST(RecordCodec, EnumTexts) {
  const Case cases[] = {
      {R"({"c":"blue"})", R"({"c":"blue"})"},
      {R"({"c":{"green":null}})", R"({"c":"green"})"},
      {R"({"c":"Red"})", "unknown variant `Red`, expected one of `red`, `green`, `blue` at line 1 column 10"},
      {R"({"c":{"red":1}})", "invalid type: integer `1`, expected unit at line 1 column 13"},
      {R"({"c":{"red":null,"x":1}})", "expected value at line 1 column 16"},
      {R"({"c":{}})", "expected value at line 1 column 7"},
      {R"({"c":5})", "expected value at line 1 column 6"},
      {R"({"c":null})", "expected value at line 1 column 6"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(read_record<Tinted>(c.input)), c.expected) << c.input;
}

TEST(RecordCodec, NestingLimitCountsKnownValuesOnly) {
  // The record's own object takes one of the 127 levels.
  auto nested = [](int depth) {
    return "{\"v\":" + std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']') + "}";
  };
  EXPECT_TRUE(read_record<Holder>(nested(126)));
  EXPECT_EQ(outcome(read_record<Holder>(nested(127))), "recursion limit exceeded at line 1 column 132");
  // A hostile body nested far past any stack is skipped without recursion.
  const std::string hostile = "{\"x\":" + std::string(1'000'000, '[') + std::string(1'000'000, ']') + ",\"a\":\"ok\",\"b\":0}";
  EXPECT_TRUE(read_record<Inner>(hostile));
  EXPECT_EQ(outcome(read_record<Inner>("{\"x\":" + std::string(1'000'000, '['))),
            "EOF while parsing a list at line 1 column 1000005");
}

TEST(RecordCodec, EveryFormRoundTripsAndDefaultsFill) {
  const std::string full =
      R"({"id":"s1","count":4294967295,"flag":true,"note":"n","colour":"blue",)"
      R"("items":[{"a":"p","b":1},{"a":"q","b":-2}],"inner":{"a":"i","b":3},"at":"0001-01-01T00:00:00.000000007Z",)"
      R"("any":{"a":[1,-1,1.5,18446744073709551615,"s",true,null],"b":{}},"raw":{"k" : [1, 2]},)"
      R"("counts":{"a":-9223372036854775808,"b":9223372036854775807},"ratio":0.1,"small":255,"tail":"t"})";
  auto r = read_record<Sample>(full);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(write_record(*r), full);
  EXPECT_EQ(read_record<Sample>(write_record(*r)), r);

  // Absent defaulted keys keep the member initialisers; an optional key written only
  // when it holds a value stays out.
  const std::string minimal =
      R"({"id":"s","count":0,"flag":false,"note":null,"colour":"red","items":[],"inner":null,)"
      R"("at":"9999-12-31T23:59:59.999999999Z","any":null,"raw":"x"})";
  EXPECT_EQ(outcome(read_record<Sample>(minimal)),
            R"({"id":"s","count":0,"flag":false,"note":null,"colour":"red","items":[],"inner":null,)"
            R"("at":"9999-12-31T23:59:59.999999999Z","any":null,"raw":"x","counts":{},"ratio":0.5,"small":0})");
  // The array form may stop before the defaulted fields, not earlier.
  EXPECT_EQ(outcome(read_record<Sample>(R"(["s",0,false,null,"red",[],null,"1970-01-01T00:00:00Z",null,1])")),
            R"({"id":"s","count":0,"flag":false,"note":null,"colour":"red","items":[],"inner":null,)"
            R"("at":"1970-01-01T00:00:00Z","any":null,"raw":1,"counts":{},"ratio":0.5,"small":0})");
  EXPECT_EQ(outcome(read_record<Sample>(R"(["s",0,false,null,"red",[],null,"1970-01-01T00:00:00Z",null])")),
            "invalid length 9, expected struct Sample with 14 elements at line 1 column 60");
  // Absent optional keys read as none; null where the member takes no null fails.
  EXPECT_EQ(outcome(read_record<Sample>(R"({"id":"s","count":0,"flag":false,"colour":"red","items":[],)"
                                        R"("at":"1970-01-01T00:00:00Z","any":1,"raw":2})")),
            R"({"id":"s","count":0,"flag":false,"note":null,"colour":"red","items":[],"inner":null,)"
            R"("at":"1970-01-01T00:00:00Z","any":1,"raw":2,"counts":{},"ratio":0.5,"small":0})");
  EXPECT_EQ(outcome(read_record<Sample>(R"({"count":null})")),
            "invalid type: null, expected u32 at line 1 column 13");
  EXPECT_EQ(outcome(read_record<Sample>(R"({"counts":null})")),
            "invalid type: null, expected a map at line 1 column 14");
  EXPECT_EQ(outcome(read_record<Sample>(R"({"small":256})")),
            "invalid value: integer `256`, expected u8 at line 1 column 12");
  EXPECT_EQ(outcome(read_record<Sample>(R"({"count":-1})")),
            "invalid value: integer `-1`, expected u32 at line 1 column 11");
  EXPECT_EQ(outcome(read_record<Sample>(R"({"items":[{"a":"p"}]})")),
            "missing field `b` at line 1 column 19");
  EXPECT_EQ(outcome(read_record<Sample>(R"({"at":5})")),
            "invalid type: integer `5`, expected an RFC 3339 formatted date and time string at line 1 column 7");
  EXPECT_EQ(outcome(read_record<Sample>(R"({"at":"2024-05-01"})")), "premature end of input at line 1 column 18");
  EXPECT_EQ(outcome(read_record<Sample>(R"({"inner":"x"})")),
            "invalid type: string \"x\", expected struct Inner at line 1 column 12");
}

// Keys out of byte order at every depth: a map of records, records in a vector and in
// an optional, a kept raw text, and a key that sorts between upper and lower case.
struct Nest {
  std::optional<Sample> z_sample;
  std::map<std::string, Scoped> B_by_name;
  std::vector<Scoped> a_list;
  std::optional<std::string> omitted;
  friend bool operator==(const Nest&, const Nest&) = default;
};
constexpr auto describe(codec::Tag<Nest>) {
  using codec::field;
  return codec::record("Nest", field("z_sample", &Nest::z_sample), field("B_by_name", &Nest::B_by_name),
                       field("a_list", &Nest::a_list), field("omitted", &Nest::omitted).omit_if_none());
}

TEST(RecordCodec, SortedFormOrdersKeysAtEveryDepth) {
  const std::string stored =
      R"({"z_sample":{"id":"s1","count":1,"flag":true,"note":null,"colour":"blue",)"
      R"("items":[{"b":1,"a":"p"}],"inner":null,"at":"1970-01-01T00:00:00Z",)"
      R"("any":{"y":1,"x":{"q":2,"p":3}},"raw":{"k" : [1, {"n":1,"m":2}], "a": null},)"
      R"("counts":{"b":2,"a":1},"tail":"t"},)"
      R"("B_by_name":{"k":{"workspace_id":"w","name":"n","inner":{"b":2,"a":"i"}}},)"
      R"("a_list":[{"workspace_id":"v","name":null,"inner":null}]})";
  auto nest = read_record<Nest>(stored);
  ASSERT_TRUE(nest) << nest.error().message;
  const std::string sorted = write_record_sorted(*nest);
  EXPECT_EQ(sorted,
            R"({"B_by_name":{"k":{"inner":{"a":"i","b":2},"name":"n","workspace_id":"w"}},)"
            R"("a_list":[{"inner":null,"name":null,"workspace_id":"v"}],)"
            R"("z_sample":{"any":{"x":{"p":3,"q":2},"y":1},"at":"1970-01-01T00:00:00Z","colour":"blue",)"
            R"("count":1,"counts":{"a":1,"b":2},"flag":true,"id":"s1","inner":null,)"
            R"("items":[{"a":"p","b":1}],"note":null,"ratio":0.5,"raw":{"a":null,"k":[1,{"m":2,"n":1}]},)"
            R"("small":0,"tail":"t"}})");
  // The same text as sorting a parsed copy of the stored form; it reads back to a record
  // that writes the same (the raw text keeps its new order, so compare the writing).
  EXPECT_EQ(sorted, to_json_text(boost::json::parse(write_record(*nest)), KeyOrder::Sorted));
  auto back = read_record<Nest>(sorted);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(write_record_sorted(*back), sorted);

  std::string out = "[";
  nest->omitted = "o";
  nest->z_sample.reset();
  append_record_sorted(out, *nest);
  EXPECT_EQ(out, R"([{"B_by_name":{"k":{"inner":{"a":"i","b":2},"name":"n","workspace_id":"w"}},)"
                 R"("a_list":[{"inner":null,"name":null,"workspace_id":"v"}],"omitted":"o","z_sample":null})");
}

template <class T>
struct One {
  T v{};
};
template <class T>
constexpr auto describe(codec::Tag<One<T>>) {
  return codec::record("One", codec::field("v", &One<T>::v));
}

// The number read into a member of type T, or the failure without its position.
template <class T>
std::string read_one(std::string_view number) {
  auto r = read_record<One<T>>("{\"v\":" + std::string(number) + "}");
  return r ? std::to_string(r->v) : r.error().message.substr(0, r.error().message.find(" at line"));
}

TEST(RecordCodec, IntegerWidthsAtBothEnds) {
  struct Case {
    std::string got;
    std::string_view want;
  };
  const Case cases[] = {
      {read_one<std::int8_t>("-128"), "-128"},
      {read_one<std::int8_t>("-129"), "invalid value: integer `-129`, expected i8"},
      {read_one<std::int8_t>("127"), "127"},
      {read_one<std::int8_t>("128"), "invalid value: integer `128`, expected i8"},
      {read_one<std::int16_t>("-32768"), "-32768"},
      {read_one<std::int16_t>("-32769"), "invalid value: integer `-32769`, expected i16"},
      {read_one<std::int16_t>("32767"), "32767"},
      {read_one<std::int16_t>("32768"), "invalid value: integer `32768`, expected i16"},
      {read_one<std::int32_t>("-2147483648"), "-2147483648"},
      {read_one<std::int32_t>("-2147483649"), "invalid value: integer `-2147483649`, expected i32"},
      {read_one<std::int32_t>("2147483647"), "2147483647"},
      {read_one<std::int32_t>("2147483648"), "invalid value: integer `2147483648`, expected i32"},
      {read_one<std::int64_t>("-9223372036854775808"), "-9223372036854775808"},
      {read_one<std::int64_t>("-9223372036854775809"), "invalid type: floating point `-9.223372036854776e18`, expected i64"},
      {read_one<std::int64_t>("9223372036854775807"), "9223372036854775807"},
      {read_one<std::int64_t>("9223372036854775808"), "invalid value: integer `9223372036854775808`, expected i64"},
      {read_one<std::uint8_t>("0"), "0"},
      {read_one<std::uint8_t>("-1"), "invalid value: integer `-1`, expected u8"},
      {read_one<std::uint8_t>("255"), "255"},
      {read_one<std::uint8_t>("256"), "invalid value: integer `256`, expected u8"},
      {read_one<std::uint16_t>("-0"), "invalid type: floating point `-0.0`, expected u16"},
      {read_one<std::uint16_t>("-1"), "invalid value: integer `-1`, expected u16"},
      {read_one<std::uint16_t>("65535"), "65535"},
      {read_one<std::uint16_t>("65536"), "invalid value: integer `65536`, expected u16"},
      {read_one<std::uint32_t>("0"), "0"},
      {read_one<std::uint32_t>("-1"), "invalid value: integer `-1`, expected u32"},
      {read_one<std::uint32_t>("4294967295"), "4294967295"},
      {read_one<std::uint32_t>("4294967296"), "invalid value: integer `4294967296`, expected u32"},
      {read_one<std::uint64_t>("0"), "0"},
      {read_one<std::uint64_t>("-1"), "invalid value: integer `-1`, expected u64"},
      {read_one<std::uint64_t>("18446744073709551615"), "18446744073709551615"},
      {read_one<std::uint64_t>("18446744073709551616"),
       "invalid type: floating point `1.8446744073709552e19`, expected u64"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(RecordCodec, RequestBodiesReadAsParsedValues) {
  auto body = [](std::string_view text) {
    auto r = read_request_body<Scoped>(text, &space_alias);
    if (r) return write_record(*r);
    return std::string(r.error().kind == ReadErrorKind::Syntax ? "syntax: " : "shape: ") + r.error().message;
  };
  const Case cases[] = {
      {R"({"workspace_id":"w"})", R"({"workspace_id":"w","name":null,"inner":null})"},
      {R"({"space_id":"a"})", R"({"workspace_id":"a","name":null,"inner":null})"},
      // Both spellings: the alias wins, whatever the order.
      {R"({"workspace_id":"b","space_id":"a"})", R"({"workspace_id":"a","name":null,"inner":null})"},
      {R"({"space_id":"a","workspace_id":"b"})", R"({"workspace_id":"a","name":null,"inner":null})"},
      {R"({"space_id":"a","workspace_id":5})", R"({"workspace_id":"a","name":null,"inner":null})"},
      // A repeated key keeps its last value; a bad value that a later one replaces is
      // never looked at.
      {R"({"workspace_id":"w","name":"1","name":"2"})", R"({"workspace_id":"w","name":"2","inner":null})"},
      {R"({"workspace_id":"w","name":5,"name":"2"})", R"({"workspace_id":"w","name":"2","inner":null})"},
      {R"({"workspace_id":"w","inner":{"a":"x","b":1,"b":2}})",
       R"({"workspace_id":"w","name":null,"inner":{"a":"x","b":2}})"},
      {R"(["w","n",null])", R"({"workspace_id":"w","name":"n","inner":null})"},
      {R"({})", "shape: missing field `workspace_id`"},
      {R"({"workspace_id":5})", "shape: invalid type: integer `5`, expected a string"},
      {R"({"workspace_id":"w","inner":{"a":"x"}})", "shape: missing field `b`"},
      {R"(["w","n",null,4])", "shape: invalid length 4, expected fewer elements in array"},
      {R"(["w"])", "shape: invalid length 1, expected struct Scoped with 3 elements"},
      {R"("w")", "shape: invalid type: string \"w\", expected struct Scoped"},
      // Syntax anywhere wins over shape, as the text is parsed whole first.
      {R"({"workspace_id":5,)", "syntax: EOF while parsing a value at line 1 column 18"},
      {R"({"workspace_id":"w"} x)", "syntax: trailing characters at line 1 column 22"},
      {"{\"z\":" + std::string(127, '[') + std::string(127, ']') + "}", "syntax: recursion limit exceeded at line 1 column 132"},
  };
  for (const auto& c : cases) EXPECT_EQ(body(c.input), c.expected) << c.input;

  EXPECT_EQ(read_request_body<Tinted>(R"({"c":null})").error().message, "invalid type: null, expected string or map");
  EXPECT_EQ(read_request_body<Tinted>(R"({"c":{}})").error().message,
            "invalid value: map, expected map with a single key");
  EXPECT_EQ(read_request_body<Tinted>(R"({"c":{"red":null,"blue":null}})").error().message,
            "invalid value: map, expected map with a single key");
  EXPECT_EQ(read_request_body<Tinted>(R"({"c":{"red":2}})").error().message, "invalid type: integer `2`, expected unit");
  EXPECT_EQ(write_record(*read_request_body<Tinted>(R"({"c":{"blue":null}})")), R"({"c":"blue"})");
}

TEST(RecordCodec, UnknownKeysWhereRefused) {
  EXPECT_EQ(outcome(read_record<Strict>(R"({"a":"x","z":1})")), "unknown field `z`, expected `a` at line 1 column 12");
  EXPECT_EQ(read_request_body<Strict>(R"({"a":"x","z":1})").error().message, "unknown field `z`, expected `a`");
  EXPECT_EQ(outcome(read_record<Strict>(R"({"a":"x"})")), R"({"a":"x"})");
}

TEST(RecordCodec, SyntaxFailuresOfParsedText) {
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"1e400", "number out of range at line 1 column 5"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"\n\n  @", "expected value at line 3 column 3"},
      {"[" + std::string(126, '[') + std::string(127, ']'), ""},
      {std::string(128, '['), "recursion limit exceeded at line 1 column 128"},
  };
  for (const auto& c : cases) {
    auto r = read_request_body<boost::json::value>(c.input);
    EXPECT_EQ(r ? std::string() : r.error().message, c.expected) << c.input;
    if (!r) {
      EXPECT_EQ(r.error().kind, ReadErrorKind::Syntax);
    }
  }
}

TEST(RecordCodec, ObjectWriterWritesFieldsByHand) {
  std::string out;
  codec::ObjectWriter w(out);
  w.field("scan_status", std::optional<Colour>{}).field("kind", Colour::Green).field("inner", Inner{"x", 1});
  w.close();
  EXPECT_EQ(out, R"({"scan_status":null,"kind":"green","inner":{"a":"x","b":1}})");
}

}  // namespace
}  // namespace rux

RUX_RECORD_CODEC(rux::Inner)

namespace rux {
namespace {

// A stand-in for a statement's rows: each entry is column 0 of a row, or the failure
// its step or column check gives.
struct FakeRows {
  std::vector<BodyStep> rows;
  std::size_t* steps;
  std::size_t next = 0;
  BodyStep operator()() {
    ++*steps;
    if (next == rows.size()) return std::optional<std::string_view>{};
    return rows[next++];
  }
};

BodyStep row(std::string_view text) { return std::optional<std::string_view>(text); }

TEST(RecordRows, FirstFailureEndsTheWholeList) {
  std::size_t steps = 0;
  auto good = collect_records<Inner>(FakeRows{{row(R"({"a":"x","b":1})"), row(R"(["y",2])")}, &steps});
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, (std::vector<Inner>{{"x", 1}, {"y", 2}}));
  EXPECT_TRUE(collect_records<Inner>(FakeRows{{}, &steps})->empty());

  const std::pair<BodyStep, std::string> bad_third[] = {
      {row(R"({"a":"z"})"), "missing field `b` at line 1 column 9"},
      {std::unexpected(std::string("Invalid column type Null at index: 0")), "Invalid column type Null at index: 0"},
      {row("{\"a\":\"\xc3\",\"b\":1}"), "invalid UTF-8 in column 0"},
  };
  for (const auto& [third, failure] : bad_third) {
    steps = 0;
    auto r = collect_records<Inner>(FakeRows{{row(R"({"a":"x","b":1})"), row(R"({"a":"y","b":2})"), third,
                                              row(R"({"a":"w","b":4})")},
                                             &steps});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), failure);
    EXPECT_EQ(steps, 3u);  // nothing stepped after the failure
  }

  // An ended iterator is not stepped again.
  steps = 0;
  FakeRows rows{{row("5")}, &steps};
  RecordRows<Inner, FakeRows> it(rows);
  EXPECT_FALSE(it.next());
  const auto after = it.next();
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->has_value());
  EXPECT_EQ(steps, 1u);
}

}  // namespace
}  // namespace rux
