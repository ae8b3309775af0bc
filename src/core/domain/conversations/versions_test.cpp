#include "core/domain/conversations/versions.hpp"

#include <gtest/gtest.h>

#include "core/app_state.hpp"
#include "core/domain/conversations/conversation_test_setup.hpp"
#include "core/jobs/job_queue.hpp"
#include "core/jobs/memory_job_transport.hpp"
#include "core/store/conversation_ux_store.hpp"
#include "core/store/job_store.hpp"

namespace rux::conversations {
namespace {

// ana's chats of space w1, over one SQLite file, with a worker announced for turns that
// never runs one: a started turn stays queued until finish().
struct VersionSetup : testing::ConversationSetup {
  VersionSetup() {
    state.stores.conversation_ux = store::sqlite::make_conversation_ux_store(sqlite);
    auto transport = std::make_shared<jobs::MemoryJobTransport>(jobs::MemoryTransportSettings{}, sleeper);
    EXPECT_TRUE(transport->announce_kind("agent.turn"));
    state.job_queue = std::make_shared<jobs::JobQueue>(state.stores.jobs, transport, clock, state.ids);
    settings().installation_models = {"claude-a", "claude-b"};
    settings().default_model = "claude-b";
  }

  // `messages`: "<id>:<role>[:<author>]" in seq order; an assistant reply acts for ana.
  ConversationRecord chat(const char* id, std::vector<std::string> messages, std::vector<const char*> people = {"ana"}) {
    ConversationRecord c = conversation(id, "ana", "w1");
    std::int64_t seq = 0;
    for (const std::string& m : messages) {
      const auto first = m.find(':');
      const auto second = m.find(':', first + 1);
      const std::string mid = m.substr(0, first);
      const std::string role = m.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
      std::string extra;
      if (second != std::string::npos) extra = R"(,"author":{"type":"user","id":")" + m.substr(second + 1) + R"("})";
      if (role == "assistant") extra = R"(,"acting_for":{"type":"user","id":"ana"})";
      if (mid == "quoting") extra += R"(,"quote":{"message_id":"m0"})";
      const std::string json = R"({"id":")" + mid + R"(","role":")" + role +
                               R"(","parts":[{"type":"text","text":"x"}],"created_at":"2027-01-15T08:00:00Z")" + extra +
                               "}";
      EXPECT_TRUE(state.stores.conversations->append_message("o1", id, StoredMessage{mid, seq++, clock->now(), json, "[]"}));
    }
    c.message_count = seq;
    EXPECT_TRUE(state.stores.conversations->put_conversation(c));
    for (const char* person : people) put_participant(c, ParticipantType::User, person);
    return c;
  }

  // "ok", or the error's status and message.
  std::string edit(const char* who, const char* chat_id, const char* message, EditMessage body = {.text = "new"}) {
    if (body.text.empty()) body.text = "new";
    return outcome(edit_agent_message(state, person(who), "o1", "w1", chat_id, message, std::move(body), std::nullopt));
  }
  std::string regenerate(const char* who, const char* chat_id, const char* message) {
    return outcome(regenerate_agent_message(state, person(who), "o1", "w1", chat_id, message, {}));
  }
  std::string outcome(Result<StartedTurn> started) {
    if (!started) return std::to_string(started.error().status) + " " + started.error().message;
    JobRecord ended = started->job;
    ended.status = JobStatus::Succeeded;  // the chat is free for the next case
    EXPECT_TRUE(state.stores.jobs->save_job(state.job_queue->retention(), ended));
    return "ok";
  }
  // The live line's last message.
  ChatMessage last(const char* chat_id) {
    auto row = state.stores.conversations->last_message("o1", chat_id);
    EXPECT_TRUE(row && *row);
    auto message = ChatMessage::deserialize((*row)->chat_json);
    EXPECT_TRUE(message);
    return *message;
  }
};

TEST(EditAndRegenerate, WithPeopleOnOnlyTheirOwnAndOnlyOverAgents) {
  VersionSetup s;
  s.open_gate();
  s.chat("shared", {"q:user", "a:assistant", "b:user:bob"}, {"ana", "bob"});
  s.chat("agents", {"q:user", "a:assistant"}, {"ana", "bob"});
  s.chat("last", {"q:user", "a:assistant", "q2:user"}, {"ana", "bob"});
  s.chat("alone", {"q:user", "a:assistant", "q2:user"});
  struct Case {
    const char* what;
    const char* who;
    const char* chat;
    const char* message;
    const char* outcome;
  };
  const char* kInPlace = "409 others wrote after this message: edit it in place with editConversationMessage";
  const Case cases[] = {
      {"edit", "bob", "shared", "q", "403 only its author edits a message"},
      {"edit", "ana", "shared", "q", kInPlace},  // bob wrote after it
      {"edit", "ana", "last", "q2", kInPlace},   // nothing follows it
      {"edit", "ana", "alone", "q2", "ok"},      // one person: no such rule
      {"regenerate", "bob", "agents", "a", "403 only the person this reply acted for regenerates it"},
      {"edit", "ana", "agents", "q", "ok"},  // only the assistant answered it
  };
  for (const Case& c : cases) {
    const std::string got = std::string_view(c.what) == "edit" ? s.edit(c.who, c.chat, c.message)
                                                               : s.regenerate(c.who, c.chat, c.message);
    EXPECT_EQ(got, c.outcome) << c.what << " " << c.who << " " << c.chat << " " << c.message;
  }
}

TEST(EditAndRegenerate, AnEditKeepsReplacesOrDropsTheQuote) {
  VersionSetup s;
  s.chat("c1", {"m0:user", "m1:assistant", "quoting:user", "m3:assistant"});
  // A quote of a message after the edited one: nothing changes.
  EXPECT_EQ(s.edit("ana", "c1", "quoting", {.text = "x", .quote = QuoteEdit{true, QuoteInput{"m3"}}}).substr(0, 3),
            "422");
  EXPECT_EQ(s.last("c1").id, "m3");

  EXPECT_EQ(s.edit("ana", "c1", "quoting", {.text = "kept"}), "ok");
  const ChatMessage kept = s.last("c1");
  ASSERT_TRUE(kept.quote);
  EXPECT_EQ(kept.quote->message_id, "m0");

  EXPECT_EQ(s.edit("ana", "c1", kept.id.c_str(), {.text = "moved", .quote = QuoteEdit{true, QuoteInput{"m1"}}}), "ok");
  const ChatMessage moved = s.last("c1");
  ASSERT_TRUE(moved.quote);
  EXPECT_EQ(moved.quote->message_id, "m1");

  EXPECT_EQ(s.edit("ana", "c1", moved.id.c_str(), {.text = "dropped", .quote = QuoteEdit{true, std::nullopt}}), "ok");
  EXPECT_FALSE(s.last("c1").quote);
}

TEST(EditAndRegenerate, TheBodyTellsALeftOutQuoteFromANullOne) {
  struct Case {
    const char* body;
    QuoteEdit quote;
  };
  const Case cases[] = {
      {R"({"text":"x"})", QuoteEdit{}},
      {R"({"text":"x","quote":null})", QuoteEdit{true, std::nullopt}},
      {R"({"text":"x","quote":{"message_id":"m1"}})", QuoteEdit{true, QuoteInput{"m1"}}},
  };
  for (const Case& c : cases) {
    auto body = read_request_body<EditMessage>(c.body);
    ASSERT_TRUE(body) << c.body;
    EXPECT_EQ(body->quote, c.quote) << c.body;
  }
  EXPECT_FALSE(read_request_body<EditMessage>(R"({"text":"x","quote":1})"));
}

}  // namespace
}  // namespace rux::conversations
