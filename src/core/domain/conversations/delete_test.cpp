#include "core/domain/conversations/delete.hpp"

#include <gtest/gtest.h>

#include "core/blob/memory_blob_store.hpp"
#include "core/domain/conversations/conversation_test_setup.hpp"
#include "core/domain/conversations/purge.hpp"
#include "core/domain/placeholders/placeholder_lease.hpp"
#include "core/events/build_event.hpp"
#include "core/store/chat_mirror_store.hpp"
#include "core/store/conversation_ux_store.hpp"
#include "core/store/outbox_store.hpp"
#include "proto/event_envelope.hpp"
#include "proto/event_messages.hpp"

namespace rux::conversations {
namespace {

class DeleteConversationTest : public ::testing::Test {
 protected:
  DeleteConversationTest() {
    s.state.stores.conversation_ux = store::sqlite::make_conversation_ux_store(s.sqlite);
    s.state.stores.chat_mirror = store::sqlite::make_chat_mirror_store(s.sqlite);
    s.state.blobs = blobs;
    s.open_gate();
  }

  // ana's chat in w1 with bob taking part: two messages (one mentions bob), a kept
  // version, a rating and a harness file; a file of another conversation beside it.
  ConversationRecord seeded() {
    ConversationRecord c = s.conversation("c1", "ana", "w1");
    s.put_participant(c, ParticipantType::User, "ana");
    s.put_participant(c, ParticipantType::User, "bob");
    append(c, 0, "hi [@Bob](rux-user:bob)", R"(,"mentions":["user:bob"])");
    append(c, 1, "hello");
    store::ForkChanges forks;
    forks.written_forks = {ForkRecord{1, 1, false, std::string(R"({"messages":[],"forks":[]})"), s.clock->now()},
                           ForkRecord{1, 2, true, std::nullopt, s.clock->now()}};
    EXPECT_TRUE(s.state.stores.conversation_ux->apply_fork_changes("o1", "c1", forks, {}));
    EXPECT_TRUE(s.state.stores.conversation_ux->put_feedback(
        "o1", "c1", FeedbackRecord{"m1", "ana", Feedback::Up, s.clock->now()}, {}));
    put_blob("agent-sessions/orgs/o1/c1/session.json");
    put_blob("agent-sessions/orgs/o1/c10/session.json");
    c = *s.state.stores.conversations->get_conversation("o1", "c1").value();
    c.message_count = 2;
    EXPECT_TRUE(s.state.stores.conversations->put_conversation(c));
    return c;
  }

  void append(const ConversationRecord& c, std::int64_t seq, const std::string& text, const std::string& extra = "") {
    const std::string id = "m" + std::to_string(seq);
    const std::string json = R"({"id":")" + id + R"(","role":"user","parts":[{"type":"text","text":")" + text +
                             R"("}],"created_at":"2027-01-15T08:00:00Z")" + extra + "}";
    ASSERT_TRUE(s.state.stores.conversations->append_message("o1", c.id, StoredMessage{id, seq, s.clock->now(), json, "[]"}));
  }

  void put_blob(const std::string& key) { ASSERT_TRUE(blobs->put(key, blob::body_of_bytes("{}"), std::nullopt)); }
  bool has_blob(const std::string& key) { return blobs->get(key, std::nullopt).has_value(); }

  // The conversation.deleted events committed so far: their message counts.
  std::vector<std::uint32_t> deleted_events() {
    std::vector<std::uint32_t> counts;
    auto page = s.state.stores.outbox->list_unpublished_outbox(events::event_shard("o1"),
                                                               s.clock->now().plus_seconds(60), std::nullopt, 100);
    EXPECT_TRUE(page);
    for (const OutboxEvent& e : page->items) {
      auto envelope = events::EventEnvelope::decode(e.payload);
      if (!envelope) continue;
      if (const auto* deleted = envelope->payload.get<events::ConversationDeleted>()) counts.push_back(deleted->message_count);
    }
    return counts;
  }

  std::chrono::nanoseconds waited() {
    std::chrono::nanoseconds total{0};
    for (auto w : s.sleeper->waits()) total += w;
    return total;
  }

  bool still_there() { return s.state.stores.conversations->get_conversation("o1", "c1").value().has_value(); }

  rux::testing::ConversationSetup s;
  std::shared_ptr<blob::MemoryBlobStore> blobs = std::make_shared<blob::MemoryBlobStore>();
};

TEST_F(DeleteConversationTest, TheCreatorDeletesTheChatWithEverythingKeptBesideIt) {
  seeded();
  auto refused = delete_conversation(s.state, s.person("bob"), "o1", "w1", "c1");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 403);
  EXPECT_EQ(refused.error().message, "only its creator deletes a conversation; leave it instead");
  EXPECT_EQ(delete_conversation(s.state, s.person("ana"), "o1", "w2", "c1").error().status, 404);

  ASSERT_TRUE(delete_conversation(s.state, s.person("ana"), "o1", "w1", "c1"));
  EXPECT_FALSE(still_there());
  EXPECT_TRUE(s.state.stores.conversations->list_messages("o1", "c1").value().empty());
  EXPECT_TRUE(s.state.stores.conversation_ux->list_forks("o1", "c1").value().empty());
  EXPECT_TRUE(s.state.stores.conversation_ux->list_feedback("o1", "c1", "ana").value().empty());
  EXPECT_TRUE(s.state.stores.conversation_people->list_participants("o1", "c1").value().empty());
  EXPECT_FALSE(has_blob("agent-sessions/orgs/o1/c1/session.json"));
  EXPECT_TRUE(has_blob("agent-sessions/orgs/o1/c10/session.json"));
  EXPECT_EQ(deleted_events(), (std::vector<std::uint32_t>{2}));
}

TEST_F(DeleteConversationTest, WhileTheAssistantAnswersNothingIsDeleted) {
  seeded();
  ASSERT_FALSE(s.state.stores.conversations->start_run("o1", "c1", store::StoredClaim{"turn-1", std::nullopt, s.clock->now()})
                   .value());
  auto busy = delete_conversation(s.state, s.person("ana"), "o1", "w1", "c1");
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().status, 409);
  EXPECT_EQ(busy.error().code, "run_in_progress");
  EXPECT_GE(waited(), std::chrono::milliseconds(2000));
  EXPECT_LE(waited(), std::chrono::milliseconds(2100));
  EXPECT_TRUE(still_there());
  EXPECT_TRUE(has_blob("agent-sessions/orgs/o1/c1/session.json"));
  EXPECT_TRUE(deleted_events().empty());
}

TEST_F(DeleteConversationTest, ABusyPlaceholderLeaseLosesNothingAndFreesTheConversation) {
  seeded();
  ASSERT_TRUE(s.state.stores.chat_mirror->acquire_placeholder_lease("o1", "c1", "mirror", placeholders::kPlaceholderLeaseTtl)
                  .value());
  auto busy = delete_conversation(s.state, s.person("ana"), "o1", "w1", "c1");
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().status, 503);
  EXPECT_EQ(busy.error().code, "placeholder_busy");
  EXPECT_TRUE(still_there());
  EXPECT_TRUE(has_blob("agent-sessions/orgs/o1/c1/session.json"));
  EXPECT_TRUE(deleted_events().empty());
  // The conversation's lease was given back: a turn may start at once.
  EXPECT_FALSE(s.state.stores.conversations->start_run("o1", "c1", store::StoredClaim{"turn-2", std::nullopt, s.clock->now()})
                   .value());
}

TEST_F(DeleteConversationTest, WithTheGateClosedTheOwnerDeletesItAlone) {
  seeded();
  s.settings().features.conversations_people = false;
  s.state.release_gate = std::make_shared<ReleaseGateCache>();
  EXPECT_EQ(delete_conversation(s.state, s.person("bob"), "o1", "w1", "c1").error().status, 404);
  ASSERT_TRUE(delete_conversation(s.state, s.person("ana"), "o1", "w1", "c1"));
  EXPECT_FALSE(still_there());
}

TEST_F(DeleteConversationTest, AnArchivedSpaceKeepsItsChats) {
  seeded();
  WorkspaceRecord space = s.state.stores.workspaces->get_workspace("o1", "w1").value().value();
  space.status = WorkspaceStatus::Archived;
  space.archived_at = s.clock->now();
  space.revision += 1;
  ASSERT_TRUE(s.state.stores.workspaces->update_workspace(space, std::nullopt, {}));
  for (const bool gate : {true, false}) {
    SCOPED_TRACE(gate ? "people on" : "people off");
    s.settings().features.conversations_people = gate;
    s.state.release_gate = std::make_shared<ReleaseGateCache>();
    auto refused = delete_conversation(s.state, s.person("ana"), "o1", "w1", "c1");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().status, 409);
    EXPECT_EQ(refused.error().code, "workspace_archived");
    EXPECT_TRUE(still_there());
    EXPECT_TRUE(deleted_events().empty());
  }
}

}  // namespace
}  // namespace rux::conversations
