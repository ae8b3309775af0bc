#include "base/emoji.hpp"

#include <gtest/gtest.h>

#include <string>

namespace rux {
namespace {

TEST(EmojiTable, AcceptsEveryFormAndAnswersTheFullyQualifiedOne) {
  struct Case {
    const char* text;
    std::optional<std::string> fully_qualified;  // none: refused
  };
  const Case cases[] = {
      // heavy black heart: bare and with the emoji selector are one emoji
      {"\xE2\x9D\xA4", "\xE2\x9D\xA4\xEF\xB8\x8F"},
      {"\xE2\x9D\xA4\xEF\xB8\x8F", "\xE2\x9D\xA4\xEF\xB8\x8F"},
      // a watch is emoji by default; the selector after it is still accepted
      {"\xE2\x8C\x9A", "\xE2\x8C\x9A"},
      {"\xE2\x8C\x9A\xEF\xB8\x8F", "\xE2\x8C\x9A"},
      // thumbs up, and its medium skin tone as an emoji of its own
      {"\xF0\x9F\x91\x8D", "\xF0\x9F\x91\x8D"},
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"},
      // family man, woman, girl, boy joined; without the joiners it is four emojis
      {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6",
       "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6"},
      {"\xF0\x9F\x91\xA8\xF0\x9F\x91\xA9\xF0\x9F\x91\xA7\xF0\x9F\x91\xA6", std::nullopt},
      // woman health worker, its unqualified spelling without U+FE0F
      {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xE2\x9A\x95", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xE2\x9A\x95\xEF\xB8\x8F"},
      // couple with heart, both medium skin tone, unqualified: the same-tone couple
      {"\xF0\x9F\x91\xA9\xF0\x9F\x8F\xBD\xE2\x80\x8D\xE2\x9D\xA4\xE2\x80\x8D\xF0\x9F\x91\xA8\xF0\x9F\x8F\xBD",
       "\xF0\x9F\x91\xA9\xF0\x9F\x8F\xBD\xE2\x80\x8D\xE2\x9D\xA4\xEF\xB8\x8F\xE2\x80\x8D\xF0\x9F\x91\xA8\xF0\x9F\x8F"
       "\xBD"},
      {"\xF0\x9F\x8F\xBD", std::nullopt},                          // a bare skin tone
      {"\xF0\x9F\x91\x8D\xF0\x9F\x91\x8D", std::nullopt},          // two emojis in a row
      {"\xF0\x9F\x91\x8D ", std::nullopt},                          // trailing text
      {"\xEF\xB8\x8F\xE2\x9D\xA4", std::nullopt},                  // selector first
      {":thumbsup:", std::nullopt},
      {"a", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto found = find_emoji(c.text);
    if (!c.fully_qualified) {
      EXPECT_FALSE(found) << c.text;
      continue;
    }
    ASSERT_TRUE(found) << c.text;
    EXPECT_EQ(found->fully_qualified, *c.fully_qualified) << c.text;
  }
}

TEST(EmojiTable, EveryFullyQualifiedFormFindsItself) {
  for (const EmojiEntry& e : emoji_data::kEmojis) {
    const auto found = find_emoji(e.fully_qualified);
    ASSERT_TRUE(found) << e.name;
    EXPECT_EQ(found->fully_qualified, e.fully_qualified) << e.name;
  }
}

}  // namespace
}  // namespace rux
