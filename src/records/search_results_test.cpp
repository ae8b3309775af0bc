#include "records/search_results.hpp"

#include <gtest/gtest.h>

#include "records/testing/stored_texts_values.hpp"

namespace rux {
namespace {

using testing::outcome;
using testing::replace;
using testing::without_position;

std::string results_with(const std::string& hit) { return R"({"hits":[)" + hit + R"(],"more":false})"; }

TEST(SearchResults, WhatAHitAccepts) {
  const std::string& hit = testing::values::kHitFile;
  struct Case {
    std::string hit;
    std::string_view failure;  // empty: reads
  };
  const Case cases[] = {
      // The API's doubled keys do not apply: `space_id` is just an unknown key.
      {replace(hit, R"("workspace_id")", R"("space_id")"), "missing field `workspace_id`"},
      {replace(hit, R"("kind":"file_content")", R"("kind":"record")"),
       "unknown variant `record`, expected one of `file`, `folder`, `file_content`, `conversation`, `message`"},
      {replace(hit, R"("kind":"file_content")", R"("kind":"File")"),
       "unknown variant `File`, expected one of `file`, `folder`, `file_content`, `conversation`, `message`"},
      {replace(hit, R"("kind":"file_content")", R"("kind":{"message":null})"), ""},
      {replace(hit, R"("revision":0)", R"("revision":-1)"), "invalid value: integer `-1`, expected u64"},
      {replace(hit, R"("updated_at":-5)", R"("updated_at":1.5)"), "invalid type: floating point `1.5`, expected i64"},
      {replace(hit, R"("updated_at":-5)", R"("updated_at":9223372036854775808)"),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {replace(hit, R"("score":3.0)", R"("score":"3")"), R"(invalid type: string "3", expected f32)"},
      {replace(hit, R"("snippet":null)", R"("snippet":{"text":"x"})"), "missing field `highlights`"},
      {replace(hit, R"("snippet":null)", R"("snippet":{"text":"x","highlights":[[3,7]],"score":1})"), ""},
      {replace(hit, R"("id":"f-2")", R"("id":"f-2","body":{"deep":[1,[2]]})"), ""},
  };
  for (const Case& c : cases) {
    const auto read = read_record<Results>(results_with(c.hit));
    EXPECT_EQ(read ? std::string() : without_position(read.error().message), c.failure) << c.hit;
  }
}

TEST(SearchResults, ValuesAsRead) {
  const std::string hit =
      replace(replace(testing::values::kHitFile, R"("score":3.0)", R"("score":3)"), R"("snippet":null)",
              R"("snippet":{"text":"abc","highlights":[[1,2]]})");
  const auto read = read_record<Results>(results_with(hit));
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_EQ(read->hits.size(), 1u);
  const Hit& h = read->hits[0];
  EXPECT_EQ(h.score, 3.0f);
  EXPECT_EQ(h.kind, HitKind::FileContent);
  EXPECT_EQ(h.snippet, (Snippet{"abc", {Highlight{1, 2}}}));
  EXPECT_EQ(h.conversation_id, std::nullopt);
  EXPECT_EQ(h.updated_at, -5);
}

TEST(SearchResults, OneBadHitFailsTheWholeAnswer) {
  const std::string bad = replace(testing::values::kHitFile, R"("title":"Q3 \"draft\"",)", "");
  const std::string text =
      R"({"hits":[)" + testing::values::kHitMessage + "," + bad + R"(],"more":true})";
  EXPECT_EQ(without_position(outcome(read_record<Results>(text))), "missing field `title`");
  EXPECT_EQ(outcome(read_record<Results>("[[],true,1]")), "trailing characters at line 1 column 10");
  EXPECT_EQ(outcome(read_record<Results>("7")), "invalid type: integer `7`, expected struct Results at line 1 column 1");
}

TEST(SearchResults, ScoresWrittenInTheirOwnDigits) {
  for (const auto& [score, text] : std::vector<std::pair<float, std::string>>{
           {0.1f, "0.1"}, {3.0f, "3.0"}, {-2.5f, "-2.5"}, {1e-7f, "1e-7"}, {16777216.0f, "16777216.0"}}) {
    std::string out;
    codec::Codec<float>::write(out, score);
    EXPECT_EQ(out, text);
  }
}

}  // namespace
}  // namespace rux
