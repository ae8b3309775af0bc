#include "records/people_records.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "base/testing/record_texts.hpp"
#include "base/time_text.hpp"
#include "records/testing/feature_stored_texts.hpp"

namespace rux {
namespace {

using testing::outcome;
using testing::replace;
using testing::without_position;

const std::string kSeven =
    R"({"organisation_id":"o1","conversation_id":"c1","workspace_id":"","participant_type":"user","id":"u1",)"
    R"("joined_at":"2024-05-01T09:30:00Z","updated_at":"2024-05-01T09:30:00Z"})";

std::string with_extra(const std::string& text, std::string_view extra) {
  return text.substr(0, text.size() - 1) + std::string(extra) + "}";
}

// Outside the shared table: a participant body has no array form and its
// `notify_new_posts` reads `null` as false.
TEST(ParticipantRecord, StoredTextsRoundTrip) {
  for (const std::string& text : {testing::kParticipant, testing::kParticipantNewPosts}) {
    EXPECT_EQ(outcome(read_record<ParticipantRecord>(text)), text);
    EXPECT_EQ(write_record_sorted(*read_record<ParticipantRecord>(text)),
              to_json_text(boost::json::parse(text), KeyOrder::Sorted));
  }
}

TEST(ParticipantRecord, NotificationLevelPair) {
  struct Case {
    std::string_view extra;
    std::optional<NotifyLevel> level;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {R"(,"notify":"mentions","notify_new_posts":true)", NotifyLevel::NewPosts},
      {R"(,"notify":"none","notify_new_posts":true)", NotifyLevel::NewPosts},
      {R"(,"notify_new_posts":true)", NotifyLevel::NewPosts},
      {R"(,"notify":"all","notify_new_posts":false)", NotifyLevel::All},
      {R"(,"notify_new_posts":false)", std::nullopt},
      {R"(,"notify":"all","notify_new_posts":null)", NotifyLevel::All},
      {R"(,"notify":{"mentions":null})", NotifyLevel::Mentions},
      {R"(,"notify":"new_posts")", NotifyLevel::NewPosts},
  };
  for (const Case& c : cases) {
    auto p = read_record<ParticipantRecord>(with_extra(kSeven, c.extra));
    ASSERT_TRUE(p) << c.extra << ": " << p.error().message;
    EXPECT_EQ(p->notify_level(), c.level) << c.extra;
  }
  // The writer never stores `new_posts` itself.
  auto p = read_record<ParticipantRecord>(kSeven);
  ASSERT_TRUE(p);
  p->set_notify_level(NotifyLevel::NewPosts);
  const std::string written = write_record(*p);
  EXPECT_NE(written.find(R"("notify":"mentions","notify_new_posts":true,"pinned")"), std::string::npos) << written;
  EXPECT_EQ(read_record<ParticipantRecord>(written)->notify_level(), NotifyLevel::NewPosts);
  p->set_notify_level(NotifyLevel::All);
  EXPECT_EQ(write_record(*p).find("notify_new_posts"), std::string::npos);
}

TEST(ParticipantRecord, ReadingRules) {
  auto p = read_record<ParticipantRecord>(kSeven);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->state, ParticipantState::Active);
  EXPECT_FALSE(p->added_by || p->last_read || p->notify || p->pinned || p->last_read_at || p->archived_at);
  struct Case {
    std::string text, failure;
  };
  const Case cases[] = {
      {with_extra(kSeven, R"(,"state":{"left":null})"), ""},
      {with_extra(kSeven, R"(,"state":null)"), "expected value"},
      {with_extra(kSeven, R"(,"pinned":null)"), "invalid type: null, expected a boolean"},
      {with_extra(kSeven, R"(,"notify":"all","notify":"none")"), "duplicate field `notify`"},
      {with_extra(kSeven, R"(,"notify_new_posts":true,"notify_new_posts":true)"), "duplicate field `notify_new_posts`"},
      {with_extra(kSeven, R"(,"extra":[1,2])"), ""},
      {with_extra(kSeven, R"(,"extra":[1,)"), "expected value"},
      {with_extra(kSeven, R"(,"last_read":1.5)"), "invalid type: floating point `1.5`, expected i64"},
      {R"(["o1","c1","","user","u1","active",null,"2024-05-01T09:30:00Z"])",
       "invalid type: sequence, expected struct ParticipantRecord"},
      {"null", "invalid type: null, expected struct ParticipantRecord"},
  };
  for (const Case& c : cases) {
    auto r = read_record<ParticipantRecord>(c.text);
    EXPECT_EQ(r ? std::string() : without_position(r.error().message), c.failure) << c.text;
  }
  EXPECT_EQ(new_participant_record("o1", "c1", "", ParticipantType::User, "u1", std::nullopt,
                                   Timestamp{1'714'555'800, 0}),
            *p);

  ParticipantRecord agent = *p;
  agent.participant_type = ParticipantType::Agent;
  agent.id = "a1";
  EXPECT_EQ(participant_key(agent), "agent:a1");
  EXPECT_EQ(participant_user_column(agent), std::nullopt);
  EXPECT_EQ(participant_key(*p), "user:u1");
  EXPECT_EQ(participant_user_column(*p), "u1");
}

TEST(NotificationRecord, ReplyAndFlowNotice) {
  const std::string seven =
      R"({"organisation_id":"o1","user_id":"u1","id":"n1","kind":"approval","workspace_id":"w1",)"
      R"("created_at":"2024-05-01T09:30:00Z","expires_at":"2024-07-30T09:30:00Z"})";
  const std::string written = outcome(read_record<NotificationRecord>(with_extra(seven, R"(,"reply":false)")));
  EXPECT_EQ(written.find("reply"), std::string::npos) << written;
  EXPECT_NE(written.find(R"("emailed_at":null,"workflow":null})"), std::string::npos) << written;
  struct Case {
    std::string_view extra, failure;
  };
  const Case cases[] = {
      {R"(,"workflow":null)", ""},
      {R"(,"workflow":{"workflow_id":"f","trigger_id":"t"})", "missing field `count`"},
      {R"(,"workflow":{"workflow_id":"f","trigger_id":"t","count":0})", ""},
      {R"(,"workflow":{"workflow_id":"f","trigger_id":"t","count":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"(,"reply":null)", "invalid type: null, expected a boolean"},
  };
  for (const Case& c : cases) {
    auto r = read_record<NotificationRecord>(with_extra(seven, c.extra));
    EXPECT_EQ(r ? std::string() : without_position(r.error().message), c.failure) << c.extra;
  }
  EXPECT_EQ(without_position(outcome(read_record<NotificationRecord>(
                replace(seven, R"("kind":"approval")", R"("kind":"Approval")")))),
            "unknown variant `Approval`, expected one of `mention`, `message`, `invite`, `assignment`, `ask`, "
            "`ask_answered`, `ask_expired`, `ask_declined`, `approval`, `channel_removal`, `removal`, "
            "`workflow_failed`, `workflow_paused`, `workflow_succeeded`");
}

TEST(PushSubscriptionRecord, OptionalKeysAndSecret) {
  const std::string bare =
      R"({"organisation_id":"o1","user_id":"u1","id":"i","kind":"fcm","endpoint":"t","kinds":[],"locale":"en",)"
      R"("created_at":"2024-05-01T09:30:00Z","updated_at":"2024-05-01T09:30:00Z"})";
  EXPECT_EQ(outcome(read_record<PushSubscriptionRecord>(bare)), with_extra(bare, R"(,"failures":0)"));
  struct Case {
    std::string text, failure;
  };
  const Case cases[] = {
      {replace(bare, R"("kinds":[],)", ""), "missing field `kinds`"},
      {replace(bare, R"("locale":"en",)", ""), "missing field `locale`"},
      {replace(bare, R"("kind":"fcm")", R"("kind":"FCM")"), "unknown variant `FCM`, expected one of `web_push`, `fcm`, `apns`"},
      {replace(bare, R"("kind":"fcm")", R"("kind":"webpush")"),
       "unknown variant `webpush`, expected one of `web_push`, `fcm`, `apns`"},
      {with_extra(bare, R"(,"failures":4294967295)"), ""},
      {with_extra(bare, R"(,"failures":-1)"), "invalid value: integer `-1`, expected u32"},
      {with_extra(bare, R"(,"failures":null)"), "invalid type: null, expected u32"},
      {with_extra(bare, R"(,"p256dh":null)"), ""},
  };
  for (const Case& c : cases) {
    auto r = read_record<PushSubscriptionRecord>(c.text);
    EXPECT_EQ(r ? std::string() : without_position(r.error().message), c.failure) << c.text;
  }
  EXPECT_EQ(push_subscription_id(" https://push.example/a \n"), push_subscription_id("https://push.example/a"));
  EXPECT_EQ(push_subscription_id("").size(), 32u);
  EXPECT_EQ(push_subscription_id(""), "e3b0c44298fc1c149afbf4c8996fb924");

  // The Web Push secret stays out of every copy that leaves the store.
  auto web = read_record<PushSubscriptionRecord>(
      replace(bare, R"("kinds")", R"("p256dh":"BPk","auth":"secret-auth","kinds")"));
  ASSERT_TRUE(web);
  const std::string shown = write_record(without_push_secret(*web));
  EXPECT_EQ(shown.find("secret-auth"), std::string::npos);
  EXPECT_NE(shown.find(R"("p256dh":"BPk")"), std::string::npos);
}

TEST(PeopleIndexRows, ColumnForms) {
  struct TimeCase {
    std::int64_t ns;
    std::string_view text;
  };
  const TimeCase times[] = {
      {0, "1970-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59.999999999Z"},
      {1'500'000'000, "1970-01-01T00:00:01.500Z"},
      {std::numeric_limits<std::int64_t>::max(), "2262-04-11T23:47:16.854775807Z"},
      {std::numeric_limits<std::int64_t>::min(), "1677-09-21T00:12:43.145224192Z"},
  };
  for (const TimeCase& c : times) {
    EXPECT_EQ(format_rfc3339(time_from_ns_column(c.ns)), c.text);
    EXPECT_EQ(ns_column_from_time(time_from_ns_column(c.ns)), c.ns);
  }
  EXPECT_EQ(ns_column_from_time(Timestamp{253'402'300'799, 0}), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(ns_column_from_time(Timestamp{-62'135'596'800, 0}), std::numeric_limits<std::int64_t>::min());

  EXPECT_EQ(member_entry_kind_column("group"), MemberEntryKind::Group);
  for (std::optional<std::string_view> text : {std::optional<std::string_view>("Direct"),
                                               std::optional<std::string_view>("dm"),
                                               std::optional<std::string_view>()})
    EXPECT_EQ(member_entry_kind_column(text), std::nullopt);
  EXPECT_EQ(notify_level_column("new_posts"), NotifyLevel::NewPosts);
  EXPECT_EQ(notify_level_column(""), std::nullopt);
}

}  // namespace
}  // namespace rux
