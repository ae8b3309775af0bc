#include "records/chat_queue_records.hpp"

#include <gtest/gtest.h>

#include "base/testing/record_texts.hpp"

namespace rux {
namespace {

using testing::outcome;
using testing::replace;
using testing::without_position;

// Only the ten required keys.
const std::string kRequired =
    R"({"id":"q1","organisation_id":"o1","conversation_id":"c1","author_id":"u1","text":"hi","source":"web",)"
    R"("position":0,"version":1,"created_at":"2024-05-01T09:30:00Z","updated_at":"2024-05-01T09:30:00Z"})";

TEST(QueuedMessageRecord, RequiredKeysAreWrittenBackWithEmptyContextAndNoQuote) {
  EXPECT_EQ(outcome(read_record<QueuedMessageRecord>(kRequired)),
            R"({"id":"q1","organisation_id":"o1","conversation_id":"c1","author_id":"u1","principal_type":"user",)"
            R"("api_key_id":null,"text":"hi","attachments":[],"model":null,"agent_id":null,"context":{},)"
            R"("client_message_id":null,"source":"web","relay":null,"shared_sources_only":false,"mentions":[],)"
            R"("turn_agents":[],"follow_up_of":null,"resume_ask_id":null,"position":0,"version":1,)"
            R"("created_at":"2024-05-01T09:30:00Z","updated_at":"2024-05-01T09:30:00Z"})");
}

TEST(QueuedMessageRecord, ValueRules) {
  struct Case {
    std::string_view extra;    // added before the closing brace
    std::string_view failure;  // empty: reads
  };
  const Case cases[] = {
      {R"(,"principal_type":"service_identity")", ""},
      {R"(,"principal_type":null)", "expected value"},
      {R"(,"context":{})", ""},
      {R"(,"context":[])", ""},
      {R"(,"context":["o2"])", ""},
      {R"(,"context":null)", "invalid type: null, expected struct MessageContext"},
      {R"(,"relay":null)", ""},
      {R"(,"relay":{"platform":"slack","platform_workspace_id":"T","channel_id":"C"})",
       "missing field `installation_id`"},
      {R"(,"interface_locale":null)", ""},
      {R"(,"interface_locale":"pt")",
       "unknown variant `pt`, expected one of `en`, `de`, `fr`, `es`, `it`, `el`, `hu`"},
      {R"(,"attachments":null)", "invalid type: null, expected a sequence"},
      {R"(,"mentions":null)", "invalid type: null, expected a sequence"},
      {R"(,"turn_agents":null)", "invalid type: null, expected a sequence"},
      {R"(,"shared_sources_only":null)", "invalid type: null, expected a boolean"},
  };
  for (const Case& c : cases) {
    auto r = read_record<QueuedMessageRecord>(replace(kRequired, "}", std::string(c.extra) + "}"));
    EXPECT_EQ(r ? std::string() : without_position(r.error().message), c.failure) << c.extra;
  }
  for (std::string_view source : {"native", "Web"})
    EXPECT_EQ(without_position(outcome(read_record<QueuedMessageRecord>(
                  replace(kRequired, R"("source":"web")", R"("source":")" + std::string(source) + "\"")))),
              "unknown variant `" + std::string(source) + "`, expected one of `web`, `api`, `slack`, `teams`");
  EXPECT_EQ(without_position(outcome(read_record<QueuedMessageRecord>(replace(kRequired, R"("source":"web",)", "")))),
            "missing field `source`");
  // `position` takes the whole signed 64-bit range and nothing with a fraction.
  EXPECT_TRUE(read_record<QueuedMessageRecord>(replace(kRequired, R"("position":0)", R"("position":-9223372036854775808)")));
  EXPECT_EQ(without_position(outcome(read_record<QueuedMessageRecord>(
                replace(kRequired, R"("position":0)", R"("position":1.0)")))),
            "invalid type: floating point `1.0`, expected i64");
}

TEST(QueuedMessageRecord, WaitingOrderAndView) {
  std::vector<QueuedMessageRecord> entries(3);
  entries[0].id = "b";
  entries[0].position = 2;
  entries[1].id = "c";
  entries[1].position = 1;
  entries[2].id = "a";
  entries[2].position = 2;
  order_waiting_entries(entries);
  EXPECT_EQ(entries[0].id + entries[1].id + entries[2].id, "cab");

  auto record = read_record<QueuedMessageRecord>(replace(
      kRequired, "}",
      R"(,"relay":{"platform":"slack","installation_id":"i","platform_workspace_id":"T","channel_id":"C"},)"
      R"("context":{"user_id":"u9"},"turn_agents":["rux"],"resume_ask_id":"k1","quote":"m4"})"));
  ASSERT_TRUE(record) << record.error().message;
  EXPECT_EQ(write_record(queued_message_view(*record)),
            R"({"id":"q1","conversation_id":"c1","author_id":"u1","text":"hi","attachments":[],"source":"web",)"
            R"("quote":{"message_id":"m4"},"resumes_ask_id":"k1","position":0,"version":1,)"
            R"("created_at":"2024-05-01T09:30:00Z","updated_at":"2024-05-01T09:30:00Z"})");
}

// --- platform members ------------------------------------------------------------------------------

TEST(PlatformMemberRecord, ListedAndTimes) {
  const std::string base =
      R"({"organisation_id":"o1","binding_id":"b1","platform_user_id":"U1","updated_at":"2024-05-01T09:30:00Z"})";
  auto member = read_record<PlatformMemberRecord>(base);
  ASSERT_TRUE(member);
  EXPECT_FALSE(member->listed || member->added_at || member->removed_at || member->confirmed_at || member->user_id);
  EXPECT_EQ(without_position(outcome(read_record<PlatformMemberRecord>(replace(base, "}", R"(,"listed":null})")))),
            "invalid type: null, expected a boolean");
  EXPECT_EQ(without_position(outcome(read_record<PlatformMemberRecord>(
                R"({"organisation_id":"o1","platform_user_id":"U1"})"))),
            "missing field `binding_id`");
}

TEST(PlatformMemberRecord, ArrivalsAndDepartures) {
  auto at = [](int minute) { return Timestamp{1'700'000'000 + minute * 60, 0}; };
  const Timestamp now = at(100);

  PlatformMemberRecord m;
  record_member_departure(m, at(10), now);  // a person not yet stored
  EXPECT_EQ(m.removed_at, at(10));
  EXPECT_FALSE(m.added_at || m.listed || m.user_id);
  EXPECT_FALSE(member_in_channel(m));

  m.confirmed_at = at(11);
  record_member_arrival(m, at(20), now);
  EXPECT_EQ(m.added_at, at(20));
  EXPECT_FALSE(m.removed_at || m.confirmed_at);
  EXPECT_TRUE(member_in_channel(m));
  record_member_arrival(m, at(15), now);  // never moves back
  EXPECT_EQ(m.added_at, at(20));

  // A departure before the latest arrival is stale.
  m.listed = true;
  record_member_departure(m, at(19), now);
  EXPECT_FALSE(m.removed_at);
  EXPECT_TRUE(m.listed);
  record_member_departure(m, at(30), now);
  EXPECT_EQ(m.removed_at, at(30));
  EXPECT_FALSE(m.listed);
  record_member_departure(m, at(25), now);  // keeps the later departure
  EXPECT_EQ(m.removed_at, at(30));

  record_member_confirmation(m, "u1", at(40));
  EXPECT_EQ(m.user_id, "u1");
  EXPECT_EQ(m.confirmed_at, at(40));
  EXPECT_EQ(m.updated_at, at(40));
  EXPECT_EQ(m.removed_at, at(30));

  std::vector<PlatformMemberRecord> members = {m, m};
  members[1].user_id = "u2";
  unlink_platform_user(members, "u1", now);
  EXPECT_FALSE(members[0].user_id);
  EXPECT_EQ(members[1].user_id, "u2");
}

}  // namespace
}  // namespace rux
