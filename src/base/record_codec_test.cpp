#include "base/record_codec_impl.hpp"

#include <gtest/gtest.h>

namespace rux {
namespace {

enum class Colour { Red, Green, Blue };
constexpr auto enum_spellings(codec::Tag<Colour>) { return std::to_array<std::string_view>({"red", "green", "blue"}); }

struct Inner {
  std::string a;
  std::int32_t b = 0;
  friend bool operator==(const Inner&, const Inner&) = default;
};
constexpr auto describe(codec::Tag<Inner>) {
  return codec::record("Inner", codec::field("a", &Inner::a), codec::field("b", &Inner::b));
}

struct Sample {
  std::string id;
  std::uint32_t count = 0;
  std::optional<std::string> note;
  Colour colour = Colour::Red;
  std::vector<Inner> items;
  std::optional<Inner> inner;
  Timestamp at;
  boost::json::value any;
  std::int64_t big = 7;
  std::optional<std::string> tail;
  friend bool operator==(const Sample&, const Sample&) = default;
};
constexpr auto describe(codec::Tag<Sample>) {
  return codec::record("Sample", codec::field("id", &Sample::id), codec::field("count", &Sample::count),
                       codec::field("note", &Sample::note), codec::field("colour", &Sample::colour),
                       codec::field("items", &Sample::items), codec::field("inner", &Sample::inner),
                       codec::field("at", &Sample::at), codec::field("any", &Sample::any),
                       codec::field("big", &Sample::big).defaulted(),
                       codec::field("tail", &Sample::tail).defaulted().omit_if_none());
}

}  // namespace
}  // namespace rux

RUX_RECORD_CODEC(rux::Sample)

namespace rux {
namespace {

TEST(RecordCodec, Smoke) {
  auto r = read_record<Sample>(R"({"id":"x","count":3,"note":null,"colour":"green","items":[{"a":"q","b":-1}],"inner":["z",2],"at":"2024-05-01T11:30:00.25+02:00","any":{"b":1,"a":[1.5,null]}})");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(write_record(*r), R"({"id":"x","count":3,"note":null,"colour":"green","items":[{"a":"q","b":-1}],"inner":{"a":"z","b":2},"at":"2024-05-01T09:30:00.250Z","any":{"a":[1.5,null],"b":1},"big":7})");
}

}  // namespace
}  // namespace rux
