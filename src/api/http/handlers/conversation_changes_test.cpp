// Changing a conversation through the router in the hosted setup with conversations
// with people on: o1's space w1 holds ana and bob. Reactions, edits and deletions of
// messages, reply counts after a deletion, the read position and moves.
#include <gtest/gtest.h>

#include "api/http/testing/route_call.hpp"
#include "base/timer_queue.hpp"
#include "core/domain/conversations/conversation_test_setup.hpp"
#include "core/identity/session_tokens.hpp"
#include "core/store/conversation_ux_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"

namespace rux::http {
namespace {

class HostedConversationChanges : public ::testing::Test {
 protected:
  HostedConversationChanges() {
    s_.state.timers = timers_;
    s_.state.stores.conversation_ux = store::sqlite::make_conversation_ux_store(s_.sqlite);
    s_.open_gate();
    for (const char* who : {"ana", "bob"}) {
      MintedSession minted = mint_local_owner_session(s_.random, s_.clock->now(), who, "o1");
      minted.record.auth_method = "password";
      minted.record.refresh_token_enc = *seal_session_token(s_.state, minted.record.token_hash, "refresh");
      minted.record.id_token_enc = *seal_session_token(s_.state, minted.record.token_hash, "id");
      EXPECT_TRUE(s_.state.stores.sessions->create_session(minted.record));
      tokens_[who] = minted.token;
    }
  }
  ~HostedConversationChanges() override { timers_->stop(); }

  testing::Called call(const char* who, const char* method, const std::string& path,
                       std::optional<std::string> body = std::nullopt) {
    return testing::call_route(testing::borrowed(s_.state), method, "/v1/organisations/o1/spaces/w1/" + path,
                               std::move(body), {{"authorization", "Bearer " + tokens_.at(who)}});
  }

  // Conversation `id` of ana in w1 with these participants.
  ConversationRecord conversation(const char* id, std::vector<std::pair<ParticipantType, const char*>> people,
                                  std::optional<std::string> visibility = std::nullopt) {
    ConversationRecord c = s_.conversation(id, "ana", "w1", std::move(visibility));
    for (const auto& [type, who] : people) s_.put_participant(c, type, who);
    return c;
  }

  // Appends a message; `author` "" for the assistant, "system" for a notice.
  void append(ConversationRecord& c, const std::string& id, std::string_view author, std::string api_json = "") {
    ChatMessage m;
    m.id = id;
    m.created_at = s_.clock->now();
    if (author == "system") {
      m.role = ChatRole::System;
      m.notice = SystemNotice{};
    } else if (author.empty()) {
      m.role = ChatRole::Assistant;
      m.author = ActorRef{ActorKind::Agent, "rux"};
      m.parts = {TextPart{"answer " + id}};
    } else {
      m.role = ChatRole::User;
      m.author = ActorRef{ActorKind::User, std::string(author)};
      m.parts = {TextPart{"text " + id}};
    }
    if (api_json.empty())
      api_json = std::string(R"([{"role":")") + (author.empty() ? "assistant" : "user") +
                 R"(","content":[{"type":"text","text":"hi"}]})" + "]";
    const std::int64_t seq = c.message_count;
    ASSERT_TRUE(s_.state.stores.conversations->append_message(
        "o1", c.id, StoredMessage{id, seq, m.created_at, m.serialize(), std::move(api_json)}));
    c.message_count = seq + 1;
    ASSERT_TRUE(s_.state.stores.conversations->put_conversation(c));
    s_.clock->advance_nanos(1000000000);
  }

  StoredMessage stored(const char* conversation_id, const char* message_id) {
    const auto rows = s_.state.stores.conversations->list_messages("o1", conversation_id).value();
    for (const auto& m : rows)
      if (m.id == message_id) return m;
    ADD_FAILURE() << message_id;
    return {};
  }

  rux::testing::ConversationSetup s_;
  std::shared_ptr<TimerQueue> timers_ = std::make_shared<TimerQueue>();
  std::map<std::string, std::string> tokens_;
};

TEST_F(HostedConversationChanges, EveryFormOfAnEmojiIsOneReaction) {
  ConversationRecord c = conversation("c1", {{ParticipantType::User, "ana"}, {ParticipantType::Agent, "rux"}});
  append(c, "m0", "ana");
  append(c, "n1", "system");
  const std::string reactions = "conversations/c1/messages/m0/reactions/";
  const auto stored_emojis = [&] {
    std::vector<std::string> out;
    const auto rows = s_.state.stores.conversation_people->list_reactions("o1", "c1").value();
    for (const auto& r : rows) out.push_back(r.emoji);
    return out;
  };
  const std::string heart = "\xE2\x9D\xA4\xEF\xB8\x8F";

  for (const char* removal : {"%E2%9D%A4", "%E2%9D%A4%EF%B8%8F"}) {
    EXPECT_EQ(call("ana", "PUT", reactions + "%E2%9D%A4").status, 204);
    EXPECT_EQ(call("ana", "PUT", reactions + "%E2%9D%A4%EF%B8%8F").status, 204);
    EXPECT_EQ(stored_emojis(), std::vector<std::string>{heart});
    EXPECT_EQ(call("ana", "DELETE", reactions + removal).status, 204) << removal;
    EXPECT_TRUE(stored_emojis().empty()) << removal;
  }
  // A skin tone is a reaction of its own.
  EXPECT_EQ(call("ana", "PUT", reactions + "%F0%9F%91%8D").status, 204);
  EXPECT_EQ(call("ana", "PUT", reactions + "%F0%9F%91%8D%F0%9F%8F%BD").status, 204);
  EXPECT_EQ(stored_emojis().size(), 2u);
  EXPECT_EQ(s_.outbox_rows("json_extract(body, '$.subject') LIKE '%.conversation.reaction_changed'"), 8);

  struct Case {
    const char* who;
    std::string path;
    int status;
    const char* error;
  };
  const Case cases[] = {
      {"ana", reactions + "%3Athumbsup%3A", 422, "invalid_emoji: emoji must be a single standard emoji"},
      {"ana", reactions + "%F0%9F%91%8D%F0%9F%91%8D", 422, "invalid_emoji: emoji must be a single standard emoji"},
      {"ana", "conversations/c1/messages/n1/reactions/%F0%9F%91%8D", 404, "not_found: message not found"},
      {"ana", "conversations/c1/messages/nope/reactions/%F0%9F%91%8D", 404, "not_found: message not found"},
      {"bob", reactions + "%F0%9F%91%8D", 404, "not_found: conversation not found"},
  };
  for (const Case& k : cases) {
    const testing::Called refused = call(k.who, "PUT", k.path);
    EXPECT_EQ(refused.status, k.status) << k.path;
    EXPECT_EQ(refused.error(), k.error) << k.path;
  }
}

TEST_F(HostedConversationChanges, AReaderOfASharedConversationJoinsByReacting) {
  ConversationRecord c = conversation("c1", {{ParticipantType::User, "ana"}}, "workspace");
  append(c, "m0", "ana");
  const std::string reaction = "conversations/c1/messages/m0/reactions/%F0%9F%91%8D";
  // Taking a reaction away never joins.
  EXPECT_EQ(call("bob", "DELETE", reaction).error(), "not_a_participant: join this conversation first");
  ASSERT_EQ(call("bob", "PUT", reaction).status, 204);
  EXPECT_EQ(s_.participant_keys(c), (std::vector<std::string>{"user:ana", "user:bob"}));
  EXPECT_EQ(s_.state.stores.conversation_people->list_reactions("o1", "c1").value().size(), 1u);
}

TEST_F(HostedConversationChanges, AnEditWithOnlyTheAssistantAfterItWouldNeedABranch) {
  ConversationRecord c = conversation("c1", {{ParticipantType::User, "ana"}, {ParticipantType::Agent, "rux"}});
  append(c, "m0", "ana");
  append(c, "m1", "");
  append(c, "m2", "ana");
  for (const char* id : {"m0", "m2"}) {
    const testing::Called refused = call("ana", "PATCH", std::string("conversations/c1/messages/") + id,
                                         R"({"text":"changed"})");
    EXPECT_EQ(refused.status, 409) << id;
    EXPECT_EQ(refused.json().at("error").at("code"), "edit_creates_branch") << id;
  }
  EXPECT_EQ(call("ana", "PATCH", "conversations/c1/messages/m1", R"({"text":"mine"})").error(),
            "forbidden: only its author edits a message");
}

TEST_F(HostedConversationChanges, AnEditInPlaceReachesTheModelHistoryAndDiscardsLaterSummaries) {
  ConversationRecord c = conversation("c1", {{ParticipantType::User, "ana"}, {ParticipantType::User, "bob"}});
  append(c, "m0", "ana", R"([{"role":"user","content":[{"type":"text","text":"old"}]}])");
  append(c, "m1", "", R"([{"role":"assistant","content":[{"type":"compaction","content":"old was said"}]}])");
  append(c, "m2", "bob");

  const testing::Called edited = call("ana", "PATCH", "conversations/c1/messages/m0", R"({"text":"  new  "})");
  ASSERT_EQ(edited.status, 200) << edited.body;
  EXPECT_EQ(edited.json().at("parts").at(0).at("text"), "new");
  EXPECT_TRUE(edited.json().as_object().contains("edited_at"));
  EXPECT_EQ(stored("c1", "m0").api_json, R"([{"content":[{"text":"new","type":"text"}],"role":"user"}])");
  EXPECT_EQ(stored("c1", "m1").api_json,
            R"([{"content":[{"text":"[An earlier summary was discarded.]","type":"text"}],"role":"assistant"}])");
  EXPECT_EQ(s_.outbox_rows("json_extract(body, '$.subject') LIKE '%.conversation.message_edited'"), 1);

  EXPECT_EQ(call("ana", "PATCH", "conversations/c1/messages/m0", R"({"text":"   "})").error(),
            "validation_failed: text must not be empty");
  EXPECT_EQ(call("ana", "PATCH", "conversations/c1/messages/m0", R"({"text":"x","files":[]})").status, 422);
}

TEST_F(HostedConversationChanges, DeletingTwiceLeavesOneTombstoneAndOneEvent) {
  ConversationRecord c = conversation("c1", {{ParticipantType::User, "ana"}, {ParticipantType::Agent, "rux"}});
  append(c, "m0", "ana", R"([{"role":"user","content":[{"type":"text","text":"hi"}]}])");
  append(c, "m1", "");
  for (int i = 0; i < 2; ++i) EXPECT_EQ(call("ana", "DELETE", "conversations/c1/messages/m0").status, 204);
  EXPECT_EQ(s_.outbox_rows("json_extract(body, '$.subject') LIKE '%.conversation.message_deleted'"), 1);
  const StoredMessage row = stored("c1", "m0");
  EXPECT_EQ(row.api_json, R"([{"content":[{"text":"[This message was deleted.]","type":"text"}],"role":"user"}])");
  const auto message = ChatMessage::deserialize(row.chat_json);
  ASSERT_TRUE(message);
  EXPECT_TRUE(message->deleted_at);
  EXPECT_TRUE(message->parts.empty());
  // Nobody outside the conversation deletes in it.
  EXPECT_EQ(call("bob", "DELETE", "conversations/c1/messages/m1").status, 404);
}

TEST_F(HostedConversationChanges, ADeletionReachesEveryVersion) {
  ConversationRecord c = conversation("c1", {{ParticipantType::User, "ana"}, {ParticipantType::Agent, "rux"}});
  append(c, "m0", "ana");
  append(c, "m1", "");
  // The version put aside at the reply: an older reply with a summary, and ana's next message.
  const auto kept = [&](const char* id, std::int64_t seq, std::string_view role, const char* api_json) {
    ChatMessage m;
    m.id = id;
    m.role = role == "user" ? ChatRole::User : ChatRole::Assistant;
    m.author = role == "user" ? ActorRef{ActorKind::User, "ana"} : ActorRef{ActorKind::Agent, "rux"};
    m.parts = {TextPart{"kept"}};
    m.created_at = s_.clock->now();
    return StoredMessage{id, seq, m.created_at, m.serialize(), api_json};
  };
  ForkTail tail;
  tail.messages = {kept("r1", 1, "assistant", R"([{"role":"assistant","content":[{"type":"compaction","content":"s"}]}])"),
                   kept("k2", 2, "user", R"([{"role":"user","content":[{"type":"text","text":"later"}]}])")};
  store::ForkChanges forks;
  forks.written_forks = {ForkRecord{1, 1, false, write_record(tail), s_.clock->now()},
                         ForkRecord{1, 2, true, std::nullopt, s_.clock->now()}};
  ASSERT_TRUE(s_.state.stores.conversation_ux->apply_fork_changes("o1", "c1", forks, {}));
  const auto tail_now = [&] {
    const auto listed = s_.state.stores.conversation_ux->list_forks("o1", "c1").value();
    for (const ForkRecord& f : listed)
      if (f.tail) return read_record<ForkTail>(*f.tail).value();
    ADD_FAILURE() << "no tail";
    return ForkTail{};
  };

  // A message that lives only in the older version is found there and becomes a tombstone.
  ASSERT_EQ(call("ana", "DELETE", "conversations/c1/messages/k2").status, 204);
  EXPECT_EQ(tail_now().messages.at(1).api_json,
            R"([{"content":[{"text":"[This message was deleted.]","type":"text"}],"role":"user"}])");
  // Deleting the first message discards the summary written after it in the other version.
  ASSERT_EQ(call("ana", "DELETE", "conversations/c1/messages/m0").status, 204);
  EXPECT_EQ(tail_now().messages.at(0).api_json,
            R"([{"content":[{"text":"[An earlier summary was discarded.]","type":"text"}],"role":"assistant"}])");
  EXPECT_EQ(s_.outbox_rows("json_extract(body, '$.subject') LIKE '%.conversation.message_deleted'"), 2);
}

TEST_F(HostedConversationChanges, AThreadWhoseOnlyReplyIsDeletedCountsNoReplies) {
  ConversationRecord c = conversation("c1", {{ParticipantType::User, "ana"}, {ParticipantType::User, "bob"}},
                                      "workspace");
  append(c, "m0", "ana");
  append(c, "m1", "bob");
  append(c, "n2", "system");
  ASSERT_EQ(call("bob", "DELETE", "conversations/c1/messages/m1").status, 204);
  const auto record = s_.state.stores.conversations->get_conversation("o1", "c1").value().value();
  ASSERT_TRUE(record.reply_stats);
  EXPECT_EQ(record.reply_stats->count, 0u);
  EXPECT_EQ(record.reply_stats->through_seq, 2);
}

TEST_F(HostedConversationChanges, TheReadPositionStaysWithinTheMessages) {
  ConversationRecord c = conversation("c1", {{ParticipantType::User, "ana"}, {ParticipantType::User, "bob"}});
  for (const char* id : {"m0", "m1", "m2", "m3", "m4"}) append(c, id, "ana");
  const testing::Called refused = call("bob", "PATCH", "conversations/c1", R"({"last_read":5})");
  EXPECT_EQ(refused.status, 422) << refused.body;
  EXPECT_EQ(refused.json().at("error").at("details").at("max"), 4);
  EXPECT_EQ(refused.error(), "validation_failed: last_read must be between 0 and 4");
  const testing::Called accepted = call("bob", "PATCH", "conversations/c1", R"({"last_read":4})");
  EXPECT_EQ(accepted.status, 200) << accepted.body;
  const auto bob = s_.state.stores.conversation_people->get_participant("o1", "c1", "user:bob").value();
  ASSERT_TRUE(bob);
  EXPECT_EQ(bob->last_read, 4);
}

TEST_F(HostedConversationChanges, ASharedConversationNeverMovesBackOrElsewhere) {
  conversation("c1", {{ParticipantType::User, "ana"}}, "workspace");
  conversation("c2", {{ParticipantType::User, "ana"}});
  struct Case {
    const char* conversation;
    const char* body;
    const char* error;
  };
  const Case cases[] = {
      {"c1", R"({"channel_id":"ch2"})", "visibility_one_way: a private conversation can move into a channel, never back"},
      {"c1", R"({"visibility":"private"})", "visibility_one_way: a private conversation can move into a channel, never back"},
      {"c2", R"({"channel_id":"ch2","visibility":"private"})",
       "validation_failed: a conversation in a channel is read as the channel is: leave out visibility"},
  };
  for (const Case& k : cases) {
    const testing::Called refused = call("ana", "PATCH", std::string("conversations/") + k.conversation, k.body);
    EXPECT_EQ(refused.status, 422) << k.body;
    EXPECT_EQ(refused.error(), k.error) << k.body;
  }
  // Channels are off: sharing a private conversation moves it into the space.
  const testing::Called shared = call("ana", "PATCH", "conversations/c2", R"({"visibility":"workspace"})");
  ASSERT_EQ(shared.status, 200) << shared.body;
  EXPECT_EQ(shared.json().at("visibility"), "workspace");
  EXPECT_EQ(s_.outbox_rows("json_extract(body, '$.subject') LIKE '%.conversation.visibility_changed'"), 1);
}

TEST_F(HostedConversationChanges, AnOpenGateUpdateNoticesTheRenameAndChecksTheInstructionFirst) {
  ConversationRecord c = conversation("c1", {{ParticipantType::User, "ana"},
                                             {ParticipantType::User, "bob"},
                                             {ParticipantType::Agent, "rux"}});
  append(c, "m0", "ana");

  const testing::Called renamed = call("ana", "PATCH", "conversations/c1", R"({"title":"  Plan *A*  "})");
  ASSERT_EQ(renamed.status, 200) << renamed.body;
  auto record = s_.state.stores.conversations->get_conversation("o1", "c1").value().value();
  EXPECT_EQ(record.title, "Plan \\*A\\*");
  const auto rows = s_.state.stores.conversations->list_messages("o1", "c1").value();
  ASSERT_EQ(rows.size(), 2u);
  const auto notice = ChatMessage::deserialize(rows.back().chat_json);
  ASSERT_TRUE(notice && notice->notice);
  EXPECT_EQ(notice->notice->kind, SystemNoticeKind::Renamed);
  EXPECT_EQ(notice->notice->title, "Plan *A*");
  // The same title again is no change.
  EXPECT_EQ(call("ana", "PATCH", "conversations/c1", R"({"title":"Plan *A*"})").status, 200);
  EXPECT_EQ(s_.outbox_rows("json_extract(body, '$.subject') LIKE '%.conversation.updated'"), 1);

  // bob is no owner: his pin is his own, and only his record changes.
  ASSERT_EQ(call("bob", "PATCH", "conversations/c1", R"({"pinned":true})").status, 200);
  record = s_.state.stores.conversations->get_conversation("o1", "c1").value().value();
  EXPECT_FALSE(record.pinned);
  EXPECT_TRUE(s_.state.stores.conversation_people->get_participant("o1", "c1", "user:bob").value()->pinned);
  EXPECT_EQ(s_.outbox_rows("json_extract(body, '$.subject') LIKE '%.conversation.updated'"), 2);

  // An over-long instruction is refused before the assignment is stored.
  const std::string long_instruction(20001, 'x');
  const testing::Called refused = call("ana", "PATCH", "conversations/c1",
                                       R"({"assignee":"agent:rux","instruction":")" + long_instruction + R"("})");
  EXPECT_EQ(refused.status, 422) << refused.body;
  EXPECT_EQ(refused.error(), "validation_failed: instruction must be at most 20000 characters");
  EXPECT_FALSE(s_.state.stores.conversations->get_conversation("o1", "c1").value()->assignee);
  EXPECT_EQ(s_.outbox_rows("json_extract(body, '$.subject') LIKE '%.conversation.assigned'"), 0);

  const testing::Called cleared = call("ana", "PATCH", "conversations/c1", R"({"assignee":"user:bob"})");
  EXPECT_EQ(cleared.status, 200) << cleared.body;
  EXPECT_EQ(s_.state.stores.conversations->get_conversation("o1", "c1").value()->assignee, "user:bob");
  EXPECT_EQ(call("ana", "PATCH", "conversations/c1", R"({"assignee":"user:cy"})").error(),
            "validation_failed: assignee must be an active participant of this conversation");
}

TEST_F(HostedConversationChanges, AReaderWhoTakesNoPartOnlyClearsNotifications) {
  ConversationRecord c = conversation("c1", {{ParticipantType::User, "ana"}}, "workspace");
  for (const char* id : {"m0", "m1", "m2", "m3", "m4"}) append(c, id, "ana");
  const auto notification = [&](const char* id, NotificationKind kind, std::int64_t seq) {
    NotificationRecord n;
    n.organisation_id = "o1";
    n.user_id = "bob";
    n.id = id;
    n.kind = kind;
    n.workspace_id = "w1";
    n.conversation_id = "c1";
    n.message_seq = seq;
    n.created_at = s_.clock->now();
    n.expires_at = s_.clock->now().plus_seconds(86400);
    EXPECT_TRUE(s_.state.stores.conversation_people->put_notification(n, {}));
  };
  notification("n1", NotificationKind::Mention, 3);
  notification("n2", NotificationKind::Mention, 4);
  notification("n3", NotificationKind::Ask, 0);

  ASSERT_EQ(call("bob", "PATCH", "conversations/c1", R"({"last_read":3})").status, 200);
  const auto read = [&](const char* id) {
    return s_.state.stores.conversation_people->get_notification("o1", "bob", id).value()->read_at.has_value();
  };
  EXPECT_TRUE(read("n1"));
  EXPECT_FALSE(read("n2"));
  EXPECT_FALSE(read("n3"));
  EXPECT_FALSE(s_.state.stores.conversation_people->get_participant("o1", "c1", "user:bob").value());
  // With another member the full update runs, and bob takes no part.
  EXPECT_EQ(call("bob", "PATCH", "conversations/c1", R"({"last_read":3,"pinned":true})").error(),
            "not_a_participant: join this conversation first");
}

}  // namespace
}  // namespace rux::http
