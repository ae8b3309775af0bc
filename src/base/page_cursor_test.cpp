#include "base/page_cursor.hpp"

#include <gtest/gtest.h>

#include "base/crypto.hpp"

namespace rux {
namespace {

TEST(PageCursor, RoundTripsAnyResumeText) {
  for (const std::string& resume : std::vector<std::string>{"", "acme", "a\"b\\c", "ελληνικά", std::string(300, 'z')}) {
    const std::string cursor = encode_cursor(resume);
    EXPECT_EQ(cursor.find_first_of("+/="), std::string::npos) << resume;
    EXPECT_EQ(decode_cursor(cursor).value(), resume);
  }
  EXPECT_EQ(encode_cursor("acme"), base64url_encode(R"({"k":"acme"})"));
}

TEST(PageCursor, AcceptsOtherMembersAndTheArrayForm) {
  EXPECT_EQ(decode_cursor(base64url_encode(R"( {"x":1,"k":"s"} )")).value(), "s");
  EXPECT_EQ(decode_cursor(base64url_encode(R"(["s"])")).value(), "s");
}

TEST(PageCursor, RefusesEverythingElseAlike) {
  const std::vector<std::string> refused = {
      base64url_encode(R"({"k":"s"})") + "=",  // padding
      base64_encode(R"({"k":"s?>"})"),          // the standard alphabet's "+" or "/"
      "eyJrIjoicyJ9a",                          // a stray last character
      "eyJrIjoicyK",                            // leftover bits in the last character
      base64url_encode(R"({"k":1})"),
      base64url_encode(R"({"k":"a","k":"b"})"),
      base64url_encode(R"({})"),
      base64url_encode(R"(["a","b"])"),
      base64url_encode(R"({"k":"s"} x)"),
      "%%%",
  };
  for (const std::string& cursor : refused) {
    auto decoded = decode_cursor(cursor);
    ASSERT_FALSE(decoded) << cursor;
    EXPECT_EQ(decoded.error().text(), "validation_failed: invalid cursor");
    EXPECT_EQ(decoded.error().status, 422);
    EXPECT_FALSE(decoded.error().field);
  }
}

}  // namespace
}  // namespace rux
