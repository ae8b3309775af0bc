#include "base/json_writer.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace rux {
namespace {

TEST(JsonWriter, KeyOrders) {
  const auto v = boost::json::parse(R"({"b":1,"a":{"z":true,"Z":null},"é":[],"B":"x"})");
  EXPECT_EQ(to_json_text(v, KeyOrder::Sorted), R"({"B":"x","a":{"Z":null,"z":true},"b":1,"é":[]})");
  EXPECT_EQ(to_json_text(v, KeyOrder::Insertion), R"({"b":1,"a":{"z":true,"Z":null},"é":[],"B":"x"})");
}

TEST(JsonWriter, PrettyLayout) {
  const auto v = boost::json::parse(R"({"b":[1,{"y":null,"x":"s"}],"a":{},"c":[]})");
  EXPECT_EQ(to_pretty_json_text(v),
            "{\n  \"a\": {},\n  \"b\": [\n    1,\n    {\n      \"x\": \"s\",\n      \"y\": null\n    }\n  ],\n"
            "  \"c\": []\n}");
  EXPECT_EQ(to_pretty_json_text(boost::json::array{}), "[]");
}

TEST(JsonWriter, EscapesOnlyWhatJsonRequires) {
  std::string out;
  append_json_string(out, std::string("q\"b\\s/\x01\x1f\b\f\n\r\t\x7f é\0", 18));
  EXPECT_EQ(out, std::string("\"q\\\"b\\\\s/\\u0001\\u001f\\b\\f\\n\\r\\t\x7f é\\u0000\""));
}

TEST(JsonWriter, NumberForms) {
  const std::pair<double, const char*> doubles[] = {
      {1.0, "1.0"},          {0.1, "0.1"},     {-2.5, "-2.5"},        {1e20, "1e20"},   {1.5e-7, "1.5e-7"},
      {123456.0, "123456.0"}, {0.00001, "0.00001"}, {1e15, "1000000000000000.0"}, {1e16, "1e16"}, {0.0, "0.0"},
  };
  for (auto [d, text] : doubles) {
    std::string out;
    append_json_double(out, d);
    EXPECT_EQ(out, text) << d;
    EXPECT_EQ(boost::json::parse(out).to_number<double>(), d);
  }
  EXPECT_EQ(to_json_text(boost::json::value(-9223372036854775807LL - 1)), "-9223372036854775808");
  EXPECT_EQ(to_json_text(boost::json::value(18446744073709551615ULL)), "18446744073709551615");
}

}  // namespace
}  // namespace rux
