#include "base/text_hash.hpp"

#include <gtest/gtest.h>

#include <string>

namespace rux {
namespace {

TEST(TextHash, EscapeHtmlEscapesAmpersandFirstAndLeavesApostrophes) {
  EXPECT_EQ(escape_html("&lt;"), "&amp;lt;");
  EXPECT_EQ(escape_html(R"(<a href="x">it's</a>)"), "&lt;a href=&quot;x&quot;&gt;it's&lt;/a&gt;");
}

TEST(TextHash, Sha256OfNothingIsTheKnownDigest) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(TextHash, UuidFromTextSetsVersionAndVariantOverTheDigest) {
  // The digest of no bytes begins e3b0c442 98fc 1c14 9afb f4c8996fb924.
  EXPECT_EQ(uuid_from_text(""), "e3b0c442-98fc-4c14-9afb-f4c8996fb924");
  EXPECT_EQ(uuid_from_text("abc"), uuid_from_text("abc"));
  EXPECT_NE(uuid_from_text("abc"), uuid_from_text("abd"));
}

TEST(TextHash, ClientMessageUuidIsVersion8AndOrderMatters) {
  const std::string ab = client_message_uuid("a", "b");
  ASSERT_EQ(ab.size(), 36u);
  EXPECT_EQ(ab[14], '8');
  EXPECT_NE(std::string("89ab").find(ab[19]), std::string::npos);
  EXPECT_NE(ab, client_message_uuid("b", "a"));
  // The line feed separates the two texts: moving a character across it changes the id.
  EXPECT_NE(client_message_uuid("ab", "c"), client_message_uuid("a", "bc"));
}

TEST(TextHash, PushIdentifierCharsSkipsOthersWithinTheBudget) {
  std::string out = "x";
  push_identifier_chars(out, std::string(100, 'a'), 64);
  EXPECT_EQ(out, "x" + std::string(64, 'a'));
  out.clear();
  push_identifier_chars(out, "a b.c-d_é", 4);
  EXPECT_EQ(out, "abc-");
}

TEST(TextHash, FixedCodeAndTypeTests) {
  EXPECT_TRUE(is_provider_failure_code("provider_auth_failed"));
  EXPECT_FALSE(is_provider_failure_code("rate_limited"));
  EXPECT_TRUE(is_text_extractable_type("application/pdf"));
  EXPECT_FALSE(is_text_extractable_type("APPLICATION/PDF"));
  EXPECT_FALSE(is_text_extractable_type("application/pdf; charset=binary"));
  for (const char* text : {"text/plain", "text/", "application/x-ipynb+json", "image/svg+xml", "application/yaml"})
    EXPECT_TRUE(is_text_content_type(text)) << text;
  for (const char* other : {"text", "TEXT/plain", "application/javascript", "image/png", "application/pdf"})
    EXPECT_FALSE(is_text_content_type(other)) << other;
}

}  // namespace
}  // namespace rux
