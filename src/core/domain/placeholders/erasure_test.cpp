#include "core/domain/placeholders/erasure.hpp"

#include <gtest/gtest.h>

#include "base/record_codec.hpp"
#include "core/domain/conversations/conversation_test_setup.hpp"
#include "core/events/build_event.hpp"
#include "core/store/chat_mirror_store.hpp"
#include "core/store/conversation_ux_store.hpp"
#include "core/store/outbox_store.hpp"
#include "proto/event_envelope.hpp"
#include "proto/event_messages.hpp"
#include "records/chat_message.hpp"

namespace rux::placeholders {
namespace {

using store::ConversationMessageRef;

class PlaceholderErasureTest : public ::testing::Test {
 protected:
  PlaceholderErasureTest() {
    s.state.stores.conversation_ux = store::sqlite::make_conversation_ux_store(s.sqlite);
    s.state.stores.chat_mirror = store::sqlite::make_chat_mirror_store(s.sqlite);
    EXPECT_TRUE(mirror().put_placeholder(PlaceholderRecord{.id = "p1",
                                                           .organisation_id = "o1",
                                                           .platform = ChatPlatform::Slack,
                                                           .platform_workspace_id = "T1",
                                                           .platform_user_id = "U1",
                                                           .display_name = "Sam",
                                                           .created_at = s.clock->now()},
                                         {}));
  }

  store::ChatMirrorStore& mirror() { return *s.state.stores.chat_mirror; }

  static std::string message_json(const char* id, const char* author_type, const char* author_id) {
    return std::string(R"({"id":")") + id +
           R"(","role":"user","parts":[{"type":"text","text":"secret"}],"created_at":"2027-01-15T08:00:00Z","author":{"type":")" +
           author_type + R"(","id":")" + author_id + R"("},"author_name":"Sam"})";
  }
  void append(const char* conversation, const char* id, std::int64_t seq, const char* type = "platform_user",
              const char* author = "p1") {
    ASSERT_TRUE(s.state.stores.conversations->append_message(
        "o1", conversation,
        StoredMessage{id, seq, s.clock->now(), message_json(id, type, author), R"([{"role":"user","content":"secret"}])"}));
  }
  void index(const char* conversation, const char* message) {
    ASSERT_TRUE(mirror().index_placeholder_message("o1", "p1", ConversationMessageRef{conversation, message}));
  }
  Result<ErasureOutcome> erase() { return erase_placeholder_messages(s.state, "o1", "p1", ChatPlatform::Slack, "admin"); }

  // The `messages` of the chat.placeholder_erased events recorded so far.
  std::vector<std::uint32_t> erased_events() {
    std::vector<std::uint32_t> out;
    auto page = s.state.stores.outbox->list_unpublished_outbox(events::event_shard("o1"),
                                                               s.clock->now().plus_seconds(60), std::nullopt, 100);
    EXPECT_TRUE(page);
    for (const OutboxEvent& e : page->items)
      if (auto envelope = events::EventEnvelope::decode(e.payload))
        if (const auto* erased = envelope->payload.get<events::ChatPlaceholderErased>()) {
          EXPECT_EQ(erased->reason, "admin");
          EXPECT_EQ(erased->platform, "slack");
          out.push_back(erased->messages);
        }
    return out;
  }

  ChatMessage stored(const std::string& json) { return ChatMessage::deserialize(json).value(); }

  rux::testing::ConversationSetup s;
};

TEST_F(PlaceholderErasureTest, APlaceholderWithoutMessagesGoesWithAnEventOfNone) {
  ASSERT_EQ(erase(), ErasureOutcome::Done);
  EXPECT_FALSE(mirror().get_placeholder("o1", "p1").value());
  EXPECT_FALSE(mirror().get_placeholder_erasure("o1", "p1").value());
  EXPECT_EQ(erased_events(), (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(erase(), ErasureOutcome::NothingToErase);
}

TEST_F(PlaceholderErasureTest, AMessageStillArrivingHoldsTheErasureAndARepeatKeepsThePseudonym) {
  s.conversation("c1", "ana", "w1");
  index("c1", "m-arriving");  // indexed, not stored yet
  s.clock->advance_nanos(std::chrono::nanoseconds(std::chrono::minutes(1)).count());
  auto first = erase();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().status, 503);
  EXPECT_EQ(first.error().code, "message_arriving");
  EXPECT_TRUE(mirror().get_placeholder("o1", "p1").value());
  const std::string pseudonym = mirror().get_placeholder_erasure("o1", "p1").value()->pseudonym;

  // It arrives; the repeat erases it under the first pseudonym.
  append("c1", "m-arriving", 0);
  ASSERT_EQ(erase(), ErasureOutcome::Done);
  const auto rows = s.state.stores.conversations->list_messages("o1", "c1").value();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(stored(rows[0].chat_json).author, (ActorRef{ActorKind::PlatformUser, pseudonym}));
  EXPECT_EQ(erased_events(), (std::vector<std::uint32_t>{1}));
}

TEST_F(PlaceholderErasureTest, EveryCopyBecomesATombstoneAndHandedOverOrLostEntriesAreDropped) {
  s.conversation("c1", "ana", "w1");
  append("c1", "m1", 0);
  append("c1", "m2", 1, "user", "ana");  // handed over to ana since
  // A kept version holding another copy of m1.
  ForkTail tail;
  tail.messages = {StoredMessage{"m1", 0, s.clock->now(), message_json("m1", "platform_user", "p1"), "[]"}};
  store::ForkChanges forks;
  forks.written_forks = {ForkRecord{0, 1, false, write_record(tail), s.clock->now()},
                         ForkRecord{0, 2, true, std::nullopt, s.clock->now()}};
  ASSERT_TRUE(s.state.stores.conversation_ux->apply_fork_changes("o1", "c1", forks, {}));
  index("c1", "m1");
  index("c1", "m2");
  index("c1", "m-lost");  // never stored, indexed 11 minutes ago
  s.clock->advance_nanos(std::chrono::nanoseconds(std::chrono::minutes(11)).count());

  ASSERT_EQ(erase(), ErasureOutcome::Done);
  const auto rows = s.state.stores.conversations->list_messages("o1", "c1").value();
  ASSERT_EQ(rows.size(), 2u);
  const ChatMessage erased = stored(rows[0].chat_json);
  EXPECT_TRUE(erased.parts.empty());
  EXPECT_TRUE(erased.deleted_at);
  EXPECT_FALSE(erased.author_name);
  EXPECT_EQ(erased.author->type, ActorKind::PlatformUser);
  EXPECT_NE(erased.author->id, "p1");
  EXPECT_EQ(rows[0].api_json, R"([{"content":[{"text":"[This message was deleted.]","type":"text"}],"role":"user"}])");
  EXPECT_EQ(rows[1].chat_json, message_json("m2", "user", "ana"));

  const auto kept = s.state.stores.conversation_ux->list_forks("o1", "c1").value();
  auto copy = read_fork_tail(*kept.at(0).tail);
  ASSERT_TRUE(copy);
  EXPECT_EQ(stored(copy->messages.at(0).chat_json).author, erased.author);

  EXPECT_TRUE(mirror().list_placeholder_messages("o1", "p1").value().empty());
  EXPECT_FALSE(mirror().get_placeholder("o1", "p1").value());
  EXPECT_EQ(erased_events(), (std::vector<std::uint32_t>{1}));
}

}  // namespace
}  // namespace rux::placeholders
