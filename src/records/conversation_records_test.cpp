#include "records/conversation_records.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "base/testing/record_texts.hpp"

namespace rux {
namespace {

using testing::outcome;
using testing::replace;
using testing::without_position;

const std::string kSevenKeys =
    R"({"id":"c1","organisation_id":"o1","user_id":"u1","title":"Plans","message_count":0,)"
    R"("created_at":"2024-05-01T09:30:00Z","updated_at":"2024-05-01T09:30:00Z"})";

TEST(ConversationRecord, SevenRequiredKeysAreWrittenBackWithAllEighteen) {
  const std::string written = outcome(read_record<ConversationRecord>(kSevenKeys));
  EXPECT_EQ(written, replace(kSevenKeys, "}",
                             R"(,"workspace_id":null,"visibility":null,"agent_id":null,"chat_origin":null,)"
                             R"("pinned":false,"created_by":null,"status":null,"assignee":null,)"
                             R"("last_message_at":null,"channel_id":null,"reply_stats":null})"));
  EXPECT_EQ(boost::json::parse(written).as_object().size(), 18u);
}

TEST(ConversationRecord, ValueRules) {
  struct Case {
    std::string_view tail;      // replaces the closing brace of the seven keys
    std::string_view failure;   // empty: reads
  };
  const Case cases[] = {
      {R"(,"status":null})", ""},
      {R"(,"status":"closed"})", "unknown variant `closed`, expected one of `open`, `waiting`, `done`"},
      {R"(,"chat_origin":{"platform":"teams"}})", ""},
      {R"(,"chat_origin":{}})", "missing field `platform`"},
      {R"(,"chat_origin":{"platform":"discord"}})", "unknown variant `discord`, expected `slack` or `teams`"},
      {R"(,"reply_stats":{"through_seq":0,"opened":true,"count":4294967296}})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"(,"reply_stats":{"through_seq":0,"opened":true,"count":-1}})",
       "invalid value: integer `-1`, expected u32"},
      {R"(,"reply_stats":{"through_seq":0,"count":1}})", "missing field `opened`"},
      {R"(,"pinned":null})", "invalid type: null, expected a boolean"},
  };
  for (const Case& c : cases) {
    auto r = read_record<ConversationRecord>(replace(kSevenKeys, "}", c.tail));
    EXPECT_EQ(r ? std::string() : without_position(r.error().message), c.failure) << c.tail;
  }
  EXPECT_EQ(without_position(outcome(read_record<ConversationRecord>(
                replace(kSevenKeys, R"("message_count":0)", R"("message_count":1.5)")))),
            "invalid type: floating point `1.5`, expected i64");
}

// --- reply statistics --------------------------------------------------------------------------

ConversationRecord conversation() {
  ConversationRecord c;
  c.id = "c1";
  c.organisation_id = "o1";
  c.user_id = "creator";
  return c;
}

StoredMessage row(std::int64_t seq, ChatRole role, std::optional<ActorRef> author, int minute, bool deleted = false) {
  ChatMessage m;
  m.id = "m" + std::to_string(seq);
  m.role = role;
  m.author = std::move(author);
  m.created_at = Timestamp{1'700'000'000 + minute * 60, 0};
  if (deleted) m.deleted_at = m.created_at;
  return StoredMessage{m.id, seq, m.created_at, m.serialize(), "[]"};
}

ActorRef user(std::string id) { return ActorRef{ActorKind::User, std::move(id)}; }

TEST(ReplyStats, FromRows) {
  const auto u1 = user("u1");
  const auto u2 = user("u2");
  const ActorRef service{ActorKind::ServiceIdentity, "s1"};
  const StoredMessage unreadable{"x", 0, {}, "not json", "[]"};
  struct Case {
    std::string_view name;
    std::vector<StoredMessage> rows;
    std::string want;  // the statistics as stored
  };
  const std::vector<Case> cases = {
      {"no rows", {}, R"({"through_seq":-1,"opened":false,"count":0,"recent_authors":[]})"},
      {"only the opening message",
       {row(0, ChatRole::User, u1, 0)},
       R"({"through_seq":0,"opened":true,"count":0,"recent_authors":["user:u1"]})"},
      {"two replies, given out of order",
       {row(2, ChatRole::User, u1, 2), row(0, ChatRole::User, u1, 0), row(1, ChatRole::User, u2, 1)},
       R"({"through_seq":2,"opened":true,"count":2,"last_at":"2023-11-14T22:15:20Z",)"
       R"("last_by":{"type":"user","id":"u1"},"recent_authors":["user:u1","user:u2"]})"},
      {"a deleted opening message opens without an author",
       {row(0, ChatRole::User, u1, 0, true), row(1, ChatRole::User, u2, 1)},
       R"({"through_seq":1,"opened":true,"count":1,"last_at":"2023-11-14T22:14:20Z",)"
       R"("last_by":{"type":"user","id":"u2"},"recent_authors":["user:u2"]})"},
      {"system notices and unreadable rows only raise through_seq",
       {row(0, ChatRole::System, std::nullopt, 0), unreadable, row(3, ChatRole::User, u1, 3)},
       R"({"through_seq":3,"opened":true,"count":0,"recent_authors":["user:u1"]})"},
      {"a service identity counts but is no recent author",
       {row(0, ChatRole::User, u1, 0), row(1, ChatRole::User, service, 1)},
       R"({"through_seq":1,"opened":true,"count":1,"last_at":"2023-11-14T22:14:20Z",)"
       R"("last_by":{"type":"service_identity","id":"s1"},"recent_authors":["user:u1"]})"},
      {"an earlier reply counts but keeps the last one",
       {row(0, ChatRole::User, u1, 0), row(1, ChatRole::User, u2, 5), row(2, ChatRole::User, u1, 3)},
       R"({"through_seq":2,"opened":true,"count":2,"last_at":"2023-11-14T22:18:20Z",)"
       R"("last_by":{"type":"user","id":"u2"},"recent_authors":["user:u1","user:u2"]})"},
      {"a user message without author is the creator's",
       {row(0, ChatRole::User, std::nullopt, 0)},
       R"({"through_seq":0,"opened":true,"count":0,"recent_authors":["user:creator"]})"},
  };
  for (const Case& c : cases) EXPECT_EQ(write_record(reply_stats_from_rows(conversation(), c.rows)), c.want) << c.name;
}

TEST(ReplyStats, RecentAuthorsKeepTheSixteenLatestOnce) {
  std::vector<StoredMessage> rows;
  for (int i = 0; i < 17; ++i) rows.push_back(row(i, ChatRole::User, user("p" + std::to_string(i)), i));
  rows.push_back(row(17, ChatRole::User, user("p5"), 17));
  const ReplyStats stats = reply_stats_from_rows(conversation(), rows);
  ASSERT_TRUE(stats.recent_authors);
  ASSERT_EQ(stats.recent_authors->size(), 16u);
  EXPECT_EQ(stats.recent_authors->front(), "user:p5");
  EXPECT_EQ(stats.recent_authors->back(), "user:p1");  // p0 fell off
  EXPECT_EQ(std::count(stats.recent_authors->begin(), stats.recent_authors->end(), "user:p5"), 1);
  EXPECT_EQ(stats.count, 17u);
}

TEST(FillMessageAuthor, CompletesOnlyWhatIsMissing) {
  ConversationRecord c = conversation();
  ChatMessage reply;
  reply.role = ChatRole::Assistant;
  fill_message_author(c, reply);
  EXPECT_EQ(reply.author, (ActorRef{ActorKind::Agent, "rux"}));
  EXPECT_EQ(reply.acting_for, user("creator"));

  c.created_by = ActorRef{ActorKind::ServiceIdentity, "s1"};
  c.agent_id = "a1";
  ChatMessage posted;
  posted.role = ChatRole::User;
  fill_message_author(c, posted);
  EXPECT_EQ(posted.author, c.created_by);
  EXPECT_EQ(posted.origin, (MessageOrigin{MessageSource::Api, std::nullopt}));

  c.chat_origin = ChatOrigin{Platform::Teams, std::nullopt, std::nullopt};
  ChatMessage mirrored;
  mirrored.role = ChatRole::User;
  mirrored.author = user("u9");
  fill_message_author(c, mirrored);
  EXPECT_EQ(mirrored.author, user("u9"));
  EXPECT_EQ(mirrored.origin, (MessageOrigin{MessageSource::Teams, std::nullopt}));

  ChatMessage notice;
  notice.role = ChatRole::System;
  fill_message_author(c, notice);
  EXPECT_FALSE(notice.author || notice.origin || notice.acting_for);
}

// --- messages for a viewer -------------------------------------------------------------------------

TEST(StoredMessage, ThinkingOnlyForThePrincipalActedFor) {
  ChatMessage m;
  m.role = ChatRole::Assistant;
  m.thinking = {ChatThinking{"plan", 0, std::nullopt}};
  struct Case {
    std::optional<ActorRef> acting_for;
    ActorRef viewer;
    bool kept;
  };
  const Case cases[] = {
      {user("u1"), user("u1"), true},
      {user("u1"), ActorRef{ActorKind::ServiceIdentity, "u1"}, false},
      {std::nullopt, user("u1"), false},
  };
  for (const Case& c : cases) {
    ChatMessage copy = m;
    copy.acting_for = c.acting_for;
    keep_thinking_for_viewer(copy, c.viewer);
    EXPECT_EQ(!copy.thinking.empty(), c.kept);
  }

  m.acting_for = user("u1");
  const std::vector<StoredMessage> stored = {StoredMessage{"m1", 0, {}, m.serialize(), "[]"},
                                             StoredMessage{"m2", 1, {}, "{broken", "[]"}};
  const auto own = export_chat_messages(stored, user("u1"));
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].thinking.size(), 1u);
  const auto others = export_chat_messages(stored, std::nullopt);
  ASSERT_EQ(others.size(), 1u);
  EXPECT_TRUE(others[0].thinking.empty());
}

TEST(StoredMessage, LatestReplies) {
  std::vector<StoredMessage> rows;
  for (int i = 0; i < 6; ++i) rows.push_back(row(i, ChatRole::User, user("u1"), i));
  rows.push_back(row(6, ChatRole::System, std::nullopt, 6));
  rows.push_back(row(7, ChatRole::User, user("u1"), 7, /*deleted=*/true));
  auto ids = [](const std::vector<ChatMessage>& list) {
    std::string out;
    for (const auto& m : list) out += m.id + " ";
    return out;
  };
  ConversationRecord c = conversation();
  EXPECT_EQ(ids(latest_replies(c, rows)), "");  // no statistics
  c.reply_stats.emplace().count = 1;
  EXPECT_EQ(ids(latest_replies(c, rows)), "m5 ");
  c.reply_stats->count = 10;
  EXPECT_EQ(ids(latest_replies(c, rows)), "m3 m4 m5 ");
  // Only the 12 newest rows are looked at.
  for (int i = 8; i < 20; ++i) rows.push_back(row(i, ChatRole::System, std::nullopt, i));
  EXPECT_EQ(ids(latest_replies(c, rows)), "");
}

TEST(StoredMessage, BranchCopiesFromItsPosition) {
  std::vector<StoredMessage> rows;
  for (int seq : {3, 7, 4, 5, 6}) rows.push_back(row(seq, ChatRole::User, user("u1"), seq));
  std::string seqs;
  for (const auto& m : messages_from(rows, 5)) seqs += std::to_string(m.seq);
  EXPECT_EQ(seqs, "756");
}

// --- versions -------------------------------------------------------------------------------------

TEST(ForkRecord, Versions) {
  const Timestamp t1{1'700'000'000, 0};
  const Timestamp t2{1'700'000'100, 0};
  // The first new version at 5 records the shown one as variant 1 and the new one as 2.
  auto made = new_version_records({}, 5, "tail-a", t1);
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0], (ForkRecord{5, 1, false, "tail-a", t1}));
  EXPECT_EQ(made[1], (ForkRecord{5, 2, true, std::nullopt, t1}));
  // A further one keeps the active record's variant and time.
  auto again = new_version_records(made, 5, "tail-b", t2);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0], (ForkRecord{5, 2, false, "tail-b", t1}));
  EXPECT_EQ(again[1], (ForkRecord{5, 3, true, std::nullopt, t2}));

  // Switching back to variant 1 restores what its tail holds.
  const StoredMessage m{"m5", 5, t1, "{}", "[]"};
  const ForkRecord later{9, 1, false, std::nullopt, t1};
  ForkTail tail{{m}, {later}};
  std::vector<ForkRecord> forks = {ForkRecord{5, 1, false, write_record(tail), t1}, again[0], again[1]};
  auto sw = switch_version(forks, 5, 1, "tail-c");
  ASSERT_TRUE(sw) << sw.error();
  ASSERT_EQ(sw->put.size(), 2u);
  EXPECT_EQ(sw->put[0], (ForkRecord{5, 3, false, "tail-c", t2}));
  EXPECT_EQ(sw->put[1], (ForkRecord{5, 1, true, std::nullopt, t1}));
  EXPECT_EQ(sw->restored, tail);
  EXPECT_EQ(switch_version(forks, 5, 4, "x").error(), "no such version");
}

// A tail is JSON text inside JSON: each level escapes the one inside it again. Nesting
// and size are held so a tail cannot grow without bound.
TEST(ForkRecord, TailsAreHeldToADepthAndASize) {
  const Timestamp t{1'700'000'000, 0};
  const std::vector<StoredMessage> messages = {StoredMessage{"m1", 1, t, R"({"text":"say \"hi\""})", "[]"}};
  std::vector<ForkRecord> forks;
  std::size_t last_size = 0;
  for (int level = 1; level <= kMaxForkTailDepth; ++level) {
    auto tail = shown_version_tail(messages, forks, 0);
    ASSERT_TRUE(tail) << level;
    EXPECT_GT(tail->size(), last_size * 3 / 2);  // quotes and backslashes double with each level
    last_size = tail->size();
    auto back = read_fork_tail(*tail);
    ASSERT_TRUE(back);
    EXPECT_EQ(fork_tail_depth(*back), level);
    forks = {ForkRecord{1, 1, false, *tail, t}};
  }
  EXPECT_EQ(shown_version_tail(messages, forks, 0).error(), ForkTailLimit::TooDeep);

  const std::string big(kMaxForkTailBytes, 'x');
  EXPECT_EQ(shown_version_tail({StoredMessage{"m1", 1, t, big, "[]"}}, {}, 0).error(), ForkTailLimit::TooLarge);
  EXPECT_FALSE(read_fork_tail(std::string(kMaxForkTailBytes + 1, ' ')));
}

TEST(ForkRecord, ReadingRules) {
  const std::string shown = R"({"fork_seq":5,"variant":1,"active":true,"tail":null,"created_at":"2024-05-01T09:30:00Z"})";
  struct Case {
    std::string_view from, to, failure;
  };
  const Case cases[] = {
      {R"("active":true,)", "", "missing field `active`"},
      {R"("tail":null,)", "", ""},
      {R"("tail":null)", R"("tail":"not a tail")", ""},
      {R"("variant":1)", R"("variant":2147483647)", ""},
      {R"("variant":1)", R"("variant":2147483648)", "invalid value: integer `2147483648`, expected i32"},
      {R"("variant":1)", R"("variant":1.5)", "invalid type: floating point `1.5`, expected i32"},
      {R"("fork_seq":5)", R"("fork_seq":9223372036854775808)",
       "invalid value: integer `9223372036854775808`, expected i64"},
  };
  for (const Case& c : cases) {
    auto r = read_record<ForkRecord>(replace(shown, c.from, c.to));
    EXPECT_EQ(r ? std::string() : without_position(r.error().message), c.failure) << c.to;
  }
  for (std::string_view rating : {"Up", "none"})
    EXPECT_EQ(without_position(outcome(read_record<FeedbackRecord>(
                  R"({"message_id":"m","user_id":"u","rating":")" + std::string(rating) +
                  R"(","rated_at":"2024-05-01T09:30:00Z"})"))),
              "unknown variant `" + std::string(rating) + "`, expected `up` or `down`");
}

TEST(TextBlockTest, OnlyAnObjectWhoseTypeIsTheTextText) {
  struct Case {
    const char* json;
    bool text;
  };
  const Case cases[] = {
      {R"({"type":"text","text":"hi"})", true},
      {R"({"text":"hi","type":"text","cache_control":{"type":"ephemeral"}})", true},
      {R"({"type":"text"})", true},
      {R"([{"type":"text"}])", false},
      {R"({"text":"hi"})", false},
      {R"({"type":1})", false},
      {R"({"type":"tool_use","id":"t1"})", false},
      {R"({"type":"Text"})", false},
      {R"("text")", false},
  };
  for (const Case& c : cases) {
    const boost::json::value v = boost::json::parse(c.json);
    const boost::json::value* found = text_block_test(v);
    EXPECT_EQ(found != nullptr, c.text) << c.json;
    if (found) {
      EXPECT_EQ(found, &v) << c.json;
    }
  }
}

}  // namespace
}  // namespace rux
