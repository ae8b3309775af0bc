#include "records/chat_mirror_records.hpp"

#include <gtest/gtest.h>

#include "base/testing/record_texts.hpp"

namespace rux {
namespace {

using testing::outcome;
using testing::replace;
using testing::without_position;

const std::string kMessage =
    R"({"platform_message_key":"slack:T1:C1:1.5","organisation_id":"o1","conversation_id":"c1",)"
    R"("message_id":"m1","origin":"platform","platform":"slack","channel":"C1","platform_message_id":"1.5",)"
    R"("thread":null,"platform_at":"2024-05-01T09:30:00.000000001Z","deleted":false,)"
    R"("created_at":"2024-05-01T09:30:00Z"})";

const std::string kThread =
    R"({"organisation_id":"o1","conversation_id":"c1","workspace_id":"s1","binding_id":"b1",)"
    R"("installation_id":"i1","platform":"teams","platform_workspace_id":"tenant","channel":"19:abc",)"
    R"("thread_root":"root","thread_key":"teams:tenant:19:abc:root","teams_service_url":null,)"
    R"("created_at":"2024-05-01T09:30:00Z"})";

const std::string kPlaceholder =
    R"({"id":"p1","organisation_id":"o1","platform":"slack","platform_workspace_id":"T1",)"
    R"("platform_user_id":"U1","display_name":"Ann","created_at":"2024-05-01T09:30:00Z"})";

TEST(ChatMirrorRecords, WrittenInTheirKeyOrder) {
  EXPECT_EQ(outcome(read_record<MirrorMessageRecord>(kMessage)), kMessage);
  EXPECT_EQ(outcome(read_record<MirrorThreadRecord>(kThread)), kThread);
  EXPECT_EQ(outcome(read_record<PlaceholderRecord>(kPlaceholder)), kPlaceholder);
}

TEST(ChatMirrorRecords, OptionalKeysMayBeAbsentOthersMayNot) {
  struct Case {
    const char* name;
    std::string text;
    std::string_view result;  // the failure, or empty when it reads
    std::string (*read)(const std::string&);
  };
  auto message = [](const std::string& t) { return outcome(read_record<MirrorMessageRecord>(t)); };
  auto thread = [](const std::string& t) { return outcome(read_record<MirrorThreadRecord>(t)); };
  auto placeholder = [](const std::string& t) { return outcome(read_record<PlaceholderRecord>(t)); };
  const Case cases[] = {
      {"message without thread", replace(kMessage, R"("thread":null,)", ""), "", message},
      {"message without deleted", replace(kMessage, R"("deleted":false,)", ""), "", message},
      {"message without channel", replace(kMessage, R"("channel":"C1",)", ""), "missing field `channel`", message},
      {"message with deleted twice", replace(kMessage, R"("deleted":false,)", R"("deleted":false,"deleted":true,)"),
       "duplicate field `deleted`", message},
      {"message of another origin", replace(kMessage, R"("platform",)", R"("email",)"),
       "unknown variant `email`, expected `rux` or `platform`", message},
      {"thread without service url", replace(kThread, R"("teams_service_url":null,)", ""), "", thread},
      {"thread without thread_key", replace(kThread, R"("thread_key":"teams:tenant:19:abc:root",)", ""),
       "missing field `thread_key`", thread},
      {"placeholder without display name", replace(kPlaceholder, R"("display_name":"Ann",)", ""),
       "missing field `display_name`", placeholder},
  };
  for (const Case& c : cases) {
    const std::string got = c.read(c.text);
    if (c.result.empty())
      EXPECT_EQ(got.front(), '{') << c.name << ": " << got;
    else
      EXPECT_EQ(without_position(got), c.result) << c.name;
  }
  // What an absent key reads as.
  auto bare = read_record<MirrorMessageRecord>(replace(replace(kMessage, R"("thread":null,)", ""), R"("deleted":false,)", ""));
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->thread);
  EXPECT_FALSE(bare->deleted);
}

}  // namespace
}  // namespace rux
