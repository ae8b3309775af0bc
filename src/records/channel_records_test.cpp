#include "records/channel_records.hpp"

#include <gtest/gtest.h>

#include "records/testing/stored_texts_values.hpp"

namespace rux {
namespace {

using testing::outcome;
using testing::replace;
using testing::without_position;

TEST(ChannelRecord, DefaultsOfAnOlderBody) {
  const auto read = read_record<ChannelRecord>(
      R"({"organisation_id":"o","workspace_id":"w","id":"c","name":"n","default_agent":null,)"
      R"("created_by":{"type":"user","id":"u"},"binding_id":null,"archived_at":null,)"
      R"("created_at":"2024-05-01T09:30:00Z","updated_at":"2024-05-01T09:30:00Z","platform_deleted_at":null})");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->membership, ChannelMembership::Open);
  EXPECT_EQ(read->purpose, "");
  EXPECT_TRUE(read->pinned_file_ids.empty());
  EXPECT_FALSE(read->updates);

  EXPECT_EQ(without_position(outcome(read_record<ChannelRecord>(
                replace(testing::values::kChannelFull, R"("membership":"platform")", R"("membership":"closed")")))),
            "unknown variant `closed`, expected one of `open`, `invited`, `platform`");
}

// The level is stored as the pair `notify` and `notify_new_posts`.
TEST(ChannelMemberRecord, NotificationLevel) {
  const std::string base =
      R"({"organisation_id":"o","workspace_id":"w","channel_id":"c","user_id":"u","added_by":null,)"
      R"("joined_at":"2024-05-01T09:30:00Z")";
  struct Case {
    std::string_view pair;  // the notify keys of the body
    std::optional<NotifyLevel> level;
    std::string_view written;  // the notify keys as written back
  };
  const Case cases[] = {
      {R"(,"notify":"mentions","notify_new_posts":true)", NotifyLevel::NewPosts,
       R"(,"notify":"mentions","notify_new_posts":true)"},
      {R"(,"notify_new_posts":true,"notify":"none")", NotifyLevel::NewPosts,
       R"(,"notify":"none","notify_new_posts":true)"},
      {R"(,"notify_new_posts":true)", NotifyLevel::NewPosts, R"(,"notify":null,"notify_new_posts":true)"},
      {R"(,"notify":"all","notify_new_posts":false)", NotifyLevel::All, R"(,"notify":"all")"},
      {R"(,"notify":"mentions")", NotifyLevel::Mentions, R"(,"notify":"mentions")"},
      {R"(,"notify":null)", std::nullopt, R"(,"notify":null)"},
      {"", std::nullopt, R"(,"notify":null)"},
  };
  for (const Case& c : cases) {
    const std::string text = base + std::string(c.pair) + "}";
    const auto read = read_record<ChannelMemberRecord>(text);
    ASSERT_TRUE(read) << text << "\n" << read.error().message;
    EXPECT_EQ(read->notify_level(), c.level) << text;
    EXPECT_EQ(write_record(*read), base + std::string(c.written) + "}");
  }

  for (const auto& [pair, failure] : std::vector<std::pair<std::string, std::string>>{
           {R"(,"notify":"some")", "unknown variant `some`, expected one of `all`, `new_posts`, `mentions`, `none`"},
           {R"(,"notify_new_posts":null)", "invalid type: null, expected a boolean"},
           {R"(,"notify":"all","notify":"none")", "duplicate field `notify`"},
           {R"(,"notify_new_posts":true,"notify_new_posts":true)", "duplicate field `notify_new_posts`"},
       })
    EXPECT_EQ(without_position(outcome(read_record<ChannelMemberRecord>(base + pair + "}"))), failure) << pair;
}

TEST(ChannelMemberRecord, WrittenFormAndReadingRules) {
  for (const std::string& text : {testing::values::kMemberNewPosts, testing::values::kMemberNoLevel}) {
    const auto read = read_record<ChannelMemberRecord>(text);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(write_record(*read), text);
    // A key the record does not name is skipped with its value.
    EXPECT_EQ(read_record<ChannelMemberRecord>(replace(text, R"("user_id")", R"("role":{"a":[1]},"user_id")")), *read);
  }

  ChannelMemberRecord member = *read_record<ChannelMemberRecord>(testing::values::kMemberNoLevel);
  member.set_notify_level(NotifyLevel::NewPosts);
  EXPECT_EQ(write_record(member), replace(testing::values::kMemberNoLevel, R"("notify":null)",
                                          R"("notify":"mentions","notify_new_posts":true)"));
  member.set_notify_level(NotifyLevel::None);
  EXPECT_EQ(write_record(member), replace(testing::values::kMemberNoLevel, R"("notify":null)", R"("notify":"none")"));

  EXPECT_EQ(without_position(outcome(read_record<ChannelMemberRecord>(
                replace(testing::values::kMemberNoLevel, R"("joined_at":"2024-05-01T09:30:00Z",)", "")))),
            "missing field `joined_at`");
  // No array form.
  EXPECT_EQ(without_position(outcome(read_record<ChannelMemberRecord>(
                R"(["o","w","c","u",null,"2024-05-01T09:30:00Z",null])"))),
            "invalid type: sequence, expected struct ChannelMemberRecord");
}

}  // namespace
}  // namespace rux
