// The child-process extractor against stand-in children: what the child writes is the
// text, and a child that fails, crashes or outlives its time gives no text instead of
// an error.
#include "local/text_extract_process.hpp"

#include <gtest/gtest.h>

namespace rux::local {
namespace {

// A shell child; the content type arrives as its $0.
ChildProcessTextExtractor shell(const std::string& script, std::chrono::milliseconds wall = std::chrono::seconds(5)) {
  return ChildProcessTextExtractor({"/bin/sh", "-c", script}, ExtractLimits{.address_space_bytes = 1ULL << 30,
                                                                            .cpu_seconds = 5,
                                                                            .wall_time = wall});
}

TEST(ChildProcessTextExtractor, TheChildsOutputIsTheText) {
  const std::string big(300'000, 'x');  // more than a pipe holds, both ways
  auto text = shell("cat").extract("text/plain", big);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->value_or(""), big);
  EXPECT_EQ(shell("printf %s \"$0\"").extract("text/csv", "")->value_or(""), "text/csv");
}

TEST(ChildProcessTextExtractor, AFailingChildGivesNoText) {
  struct Case {
    const char* what;
    ChildProcessTextExtractor child;
  };
  const Case cases[] = {
      {"no text", shell("cat >/dev/null; exit 3")},
      {"crash", shell("kill -SEGV $$")},
      {"killed at the time limit", shell("exec sleep 5", std::chrono::milliseconds(100))},
      {"empty output", shell("cat >/dev/null")},
  };
  for (const Case& c : cases) {
    auto text = c.child.extract("application/pdf", "%PDF-1.4 broken");
    ASSERT_TRUE(text) << c.what;
    EXPECT_EQ(*text, std::nullopt) << c.what;
  }
  auto missing = ChildProcessTextExtractor({"/no/such/program"}).extract("text/plain", "x");
  EXPECT_TRUE(!missing || !*missing);
}

}  // namespace
}  // namespace rux::local
