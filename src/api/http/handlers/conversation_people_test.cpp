// The people routes through the router in the hosted setup with conversations with
// people on: space w1 holds ana and bob (editors), cy is only in w2, u1 owns the
// organisation. Conversations are started through createConversation, so their
// participant records and list entries are the ones a real start writes.
#include <gtest/gtest.h>

#include "api/http/testing/route_call.hpp"
#include "base/timer_queue.hpp"
#include "core/domain/conversations/conversation_test_setup.hpp"
#include "core/identity/session_tokens.hpp"
#include "core/store/memory/memory_store.hpp"
#include "core/store/memory/memory_stores.hpp"
#include "core/jobs/job_queue.hpp"
#include "core/jobs/memory_job_transport.hpp"
#include "core/store/conversation_ux_store.hpp"
#include "core/store/job_store.hpp"
#include "core/store/outbox_store.hpp"
#include "core/store/presence_store.hpp"
#include "proto/event_envelope.hpp"
#include "proto/event_messages.hpp"

namespace rux::http {
namespace {

class ConversationPeopleRoutes : public ::testing::Test {
 protected:
  ConversationPeopleRoutes() {
    s_.state.timers = timers_;
    s_.open_gate();
    for (const char* who : {"u1", "ana", "bob", "cy"}) {
      MintedSession minted = mint_local_owner_session(s_.random, s_.clock->now(), who, "o1");
      minted.record.auth_method = "password";
      minted.record.refresh_token_enc = *seal_session_token(s_.state, minted.record.token_hash, "refresh");
      minted.record.id_token_enc = *seal_session_token(s_.state, minted.record.token_hash, "id");
      EXPECT_TRUE(s_.state.stores.sessions->create_session(minted.record));
      tokens_[who] = minted.token;
    }
    // Queue entries commit their events to the same outbox as the people's.
    s_.state.stores.conversation_ux = store::sqlite::make_conversation_ux_store(s_.sqlite);
    // w1 lets agent conversations be private, as a space whose admins chose so.
    WorkspaceConversationSettingsRecord w1{.organisation_id = "o1", .workspace_id = "w1",
                                           .agent_conversations = AgentConversations::PrivateAllowed,
                                           .agent_conversations_channel_id = std::nullopt,
                                           .invites = InvitePolicy::Participants, .retention_days = std::nullopt,
                                           .email_previews = false, .updated_at = s_.clock->now()};
    EXPECT_TRUE(s_.state.stores.conversation_people->put_space_conversation_settings(w1, {}));
  }
  ~ConversationPeopleRoutes() override { timers_->stop(); }

  testing::Called call(const char* who, std::string_view method, const std::string& target,
                       std::optional<std::string> body = std::nullopt) {
    return testing::call_route(testing::borrowed(s_.state), method, target, std::move(body),
                               {{"authorization", "Bearer " + tokens_.at(who)}});
  }

  // A conversation `who` starts in w1 with the given participants; its id.
  std::string start(const char* who, const std::string& participants, const char* title = "Plan",
                    const char* visibility = "private") {
    const testing::Called r = call(who, "POST", "/v1/organisations/o1/spaces/w1/conversations",
                                   R"({"participants":[)" + participants + R"(],"title":")" + title +
                                       R"(","visibility":")" + visibility + R"("})");
    EXPECT_EQ(r.status, 201) << r.body;
    s_.clock->advance_nanos(5'000'000);  // each start its own activity millisecond
    return std::string(r.json().at("id").as_string());
  }

  static std::string in_w1(const std::string& conversation, std::string_view rest) {
    return "/v1/organisations/o1/spaces/w1/conversations/" + conversation + std::string(rest);
  }

  // How many events of the payload type T the stores have committed.
  template <class T>
  int events_of() {
    int n = 0;
    auto page = s_.state.stores.outbox->list_unpublished_outbox(events::event_shard("o1"),
                                                                s_.clock->now().plus_seconds(60), std::nullopt, 1000);
    EXPECT_TRUE(page);
    for (const OutboxEvent& e : page->items) {
      auto envelope = events::EventEnvelope::decode(e.payload);
      if (envelope && envelope->payload.get<T>()) ++n;
    }
    return n;
  }

  rux::testing::ConversationSetup s_;
  std::shared_ptr<TimerQueue> timers_ = std::make_shared<TimerQueue>();
  std::map<std::string, std::string> tokens_;
};

TEST_F(ConversationPeopleRoutes, GroupViewPagesByActivityAndThePeerListNeedsAPeer) {
  const std::string older = start("ana", R"("user:bob","agent:rux")", "Older");
  start("ana", R"("user:bob")", "Direct");  // two people: not a group
  const std::string newer = start("ana", R"("user:bob","agent:rux")", "Newer");

  const testing::Called first = call("ana", "GET", "/v1/organisations/o1/spaces/w1/conversations?view=groups&limit=1");
  ASSERT_EQ(first.status, 200) << first.body;
  const boost::json::value first_page = first.json();
  const auto& items = first_page.at("items").as_array();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].at("id").as_string(), newer);
  EXPECT_EQ(items[0].at("kind").as_string(), "group");
  ASSERT_TRUE(first.json().as_object().contains("next_cursor"));

  const std::string cursor(first.json().at("next_cursor").as_string());
  const testing::Called last =
      call("ana", "GET", "/v1/organisations/o1/spaces/w1/conversations?view=groups&limit=1&cursor=" + cursor);
  ASSERT_EQ(last.status, 200) << last.body;
  ASSERT_EQ(last.json().at("items").as_array().size(), 1u);
  EXPECT_EQ(last.json().at("items").as_array()[0].at("id").as_string(), older);
  EXPECT_FALSE(last.json().as_object().contains("next_cursor")) << last.body;

  const testing::Called no_peer = call("ana", "GET", "/v1/organisations/o1/me/conversations");
  EXPECT_EQ(no_peer.status, 400) << no_peer.body;
  EXPECT_EQ(no_peer.json().at("error").at("code").as_string(), "invalid_query");

  // The built-in assistant takes part in the two groups only; newest first.
  const testing::Called with_rux = call("ana", "GET", "/v1/organisations/o1/me/conversations?peer=agent:rux");
  ASSERT_EQ(with_rux.status, 200) << with_rux.body;
  const boost::json::value peer_page = with_rux.json();
  const auto& peers = peer_page.at("items").as_array();
  ASSERT_EQ(peers.size(), 2u);
  EXPECT_EQ(peers[0].at("id").as_string(), newer);
  EXPECT_EQ(peers[1].at("id").as_string(), older);
  EXPECT_FALSE(with_rux.json().as_object().contains("next_cursor"));
  const testing::Called mine_with_rux =
      call("ana", "GET", "/v1/organisations/o1/spaces/w1/conversations?peer=agent:rux");
  ASSERT_EQ(mine_with_rux.status, 200) << mine_with_rux.body;
  EXPECT_EQ(mine_with_rux.json().at("items").as_array().size(), 2u);

  // Both groups are private conversations with an active agent; each counts once.
  const testing::Called settings = call("bob", "GET", "/v1/organisations/o1/spaces/w1/conversation-settings");
  ASSERT_EQ(settings.status, 200) << settings.body;
  EXPECT_EQ(settings.json().at("private_agent_conversations"), 2);

  EXPECT_EQ(call("ana", "GET", "/v1/organisations/o1/me/conversations?peer=user:").error(),
            "validation_failed: peer must be a participant key (`user:<id>` or `agent:<id>`)");
}

TEST_F(ConversationPeopleRoutes, EachViewKeepsItsKindOfConversation) {
  start("ana", R"("user:bob")", "Direct plan");
  start("ana", R"("user:bob","agent:rux")", "Group");
  start("ana", R"("user:bob")", "Shared PLAN", "workspace");
  start("bob", R"("agent:rux")", "Bob and the assistant");  // ana has no entry for it

  struct Case {
    const char* query;
    std::vector<std::string> titles;  // newest first
  };
  const Case cases[] = {
      {"view=direct", {"Direct plan"}},
      {"view=groups", {"Group"}},
      {"view=shared", {"Shared PLAN"}},
      {"view=private", {"Shared PLAN", "Group", "Direct plan"}},  // all but channel threads
      {"view=assigned", {}},
      {"peer=user:bob", {"Shared PLAN", "Group", "Direct plan"}},
      {"view=groups&q=%20%20", {"Group"}},
      {"view=private&q=PLAN", {"Shared PLAN", "Direct plan"}},
      {"view=shared&q=plan", {"Shared PLAN"}},
  };
  for (const Case& c : cases) {
    const testing::Called r = call("ana", "GET", std::string("/v1/organisations/o1/spaces/w1/conversations?") + c.query);
    ASSERT_EQ(r.status, 200) << c.query << " " << r.body;
    std::vector<std::string> titles;
    const boost::json::value page = r.json();
    for (const auto& item : page.at("items").as_array()) titles.emplace_back(item.at("title").as_string());
    EXPECT_EQ(titles, c.titles) << c.query;
  }
}

TEST_F(ConversationPeopleRoutes, ArchivingIsOnceForOneselfAndNeverForAChannelThread) {
  const std::string c = start("ana", R"("user:bob")");
  const testing::Called first = call("ana", "POST", in_w1(c, "/archive"));
  ASSERT_EQ(first.status, 200) << first.body;
  const std::string archived_at(first.json().at("archived_at").as_string());
  s_.clock->advance_nanos(3'000'000'000);
  const testing::Called again = call("ana", "POST", in_w1(c, "/archive"));
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(again.json().at("archived_at").as_string(), archived_at);
  EXPECT_EQ(events_of<events::ConversationArchived>(), 1);

  // Gone from ana's list, listed among her archived ones; bob's list is untouched.
  const std::string list = "/v1/organisations/o1/spaces/w1/conversations?view=direct";
  EXPECT_TRUE(call("ana", "GET", list).json().at("items").as_array().empty());
  EXPECT_EQ(call("ana", "GET", list + "&archived=true").json().at("items").as_array().size(), 1u);
  const auto bobs = call("bob", "GET", list).json().at("items").as_array();
  ASSERT_EQ(bobs.size(), 1u);
  EXPECT_FALSE(bobs[0].as_object().contains("archived_at"));

  const testing::Called back = call("ana", "POST", in_w1(c, "/unarchive"));
  ASSERT_EQ(back.status, 200) << back.body;
  EXPECT_FALSE(back.json().as_object().contains("archived_at"));
  EXPECT_EQ(events_of<events::ConversationUnarchived>(), 1);

  const ConversationRecord thread = s_.conversation("thread1", "ana", "w1", "channel");
  s_.put_participant(thread, ParticipantType::User, "ana");
  const testing::Called refused = call("ana", "POST", in_w1("thread1", "/archive"));
  EXPECT_EQ(refused.status, 422);
  EXPECT_EQ(refused.error(), "validation_failed: a channel's threads aren't archived; leave the channel instead");
}

TEST_F(ConversationPeopleRoutes, InvitingLeavingAndStartingOver) {
  const std::string c = start("ana", R"("user:bob")");

  // Whom ana could still invite: not bob (taking part), not dee (deactivated), not cy
  // (another space); the assistant unless the search leaves it out.
  const testing::Called candidates = call("ana", "GET", in_w1(c, "/participants/candidates"));
  ASSERT_EQ(candidates.status, 200) << candidates.body;
  EXPECT_EQ(candidates.body, R"({"items":[{"id":"rux","key":"agent:rux","type":"agent"}]})");
  EXPECT_EQ(call("ana", "GET", in_w1(c, "/participants/candidates?q=%20RU%20")).json().at("items").as_array().size(), 1u);
  EXPECT_TRUE(call("ana", "GET", in_w1(c, "/participants/candidates?q=zz")).json().at("items").as_array().empty());

  // The preview takes an empty list; the invitation doesn't.
  const testing::Called preview = call("ana", "POST", in_w1(c, "/participants/preview"), R"({"participants":[]})");
  ASSERT_EQ(preview.status, 200) << preview.body;
  EXPECT_EQ(preview.body, R"({"agent_results":0,"linked_files":0,"messages":0,"participants":["user:bob"]})");

  struct Refusal {
    const char* who;
    const char* method;
    const char* rest;
    const char* body;
    int status;
    const char* error;
    const char* field;
  };
  const Refusal refusals[] = {
      {"ana", "POST", "/participants", R"({"participants":[]})", 422,
       "validation_failed: participants must not be empty", "participants"},
      {"ana", "POST", "/participants", R"({"participants":["bogus"]})", 422,
       "validation_failed: \"bogus\" is not a participant key (`user:<id>` or `agent:<id>`)", "participants"},
      {"ana", "DELETE", "/participants/bogus", nullptr, 422,
       "validation_failed: \"bogus\" is not a participant key (`user:<id>` or `agent:<id>`)", "participants"},
      {"ana", "POST", "/participants", R"({"participants":["user:cy"]})", 422,
       "not_a_workspace_member: user:cy is not a member of this space", nullptr},
      {"ana", "DELETE", "/participants/user:bob", nullptr, 403,
       "cannot_remove_person: people leave a conversation themselves; nobody removes them", nullptr},
      {"cy", "GET", "/participants", nullptr, 404, "not_found: space not found", nullptr},
  };
  for (const Refusal& r : refusals) {
    const testing::Called answer =
        call(r.who, r.method, in_w1(c, r.rest), r.body ? std::optional<std::string>(r.body) : std::nullopt);
    EXPECT_EQ(answer.status, r.status) << r.rest << " " << answer.body;
    EXPECT_EQ(answer.error(), r.error) << r.rest;
    if (r.field) {
      EXPECT_EQ(answer.json().at("error").at("field").as_string(), r.field) << r.rest;
    }
  }

  // Inviting the assistant adds it once, with its event and an `invited` notice.
  const testing::Called invited = call("ana", "POST", in_w1(c, "/participants"), R"({"participants":[" agent:rux ","agent:rux"]})");
  ASSERT_EQ(invited.status, 200) << invited.body;
  EXPECT_EQ(invited.json().at("items").as_array().size(), 3u);
  const int added = events_of<events::ConversationParticipantAdded>();
  EXPECT_EQ(call("ana", "POST", in_w1(c, "/participants"), R"({"participants":["agent:rux"]})").status, 200);
  EXPECT_EQ(events_of<events::ConversationParticipantAdded>(), added);  // already active: nothing written

  // Starting over keeps the people (the caller aside) and opens with a notice naming the source.
  const testing::Called instead =
      call("ana", "POST", in_w1(c, "/participants/new-conversation"), R"({"participants":["user:bob"]})");
  ASSERT_EQ(instead.status, 201) << instead.body;
  const std::string fresh(instead.json().at("id").as_string());
  EXPECT_NE(fresh, c);
  EXPECT_EQ(instead.json().at("participant_keys"), boost::json::parse(R"(["agent:rux","user:bob"])"));
  const auto rows = s_.state.stores.conversations->list_messages("o1", fresh);
  ASSERT_TRUE(rows);
  ASSERT_FALSE(rows->empty());
  const auto first = ChatMessage::deserialize(rows->front().chat_json);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->role, ChatRole::System);
  ASSERT_TRUE(first->notice);
  EXPECT_EQ(first->notice->kind, SystemNoticeKind::StartedFrom);
  EXPECT_EQ(first->notice->conversation_id, c);

  // Leaving: 204 and `left` (the record stays). bob still reads the shared thread, where
  // his key is then no longer found; the private conversation he can't read at all.
  const std::string shared = start("ana", R"("user:bob")", "Shared", "workspace");
  for (const std::string& conversation : {c, shared}) {
    const testing::Called left = call("bob", "DELETE", in_w1(conversation, "/participants/user:bob"));
    ASSERT_EQ(left.status, 204) << left.body;
  }
  EXPECT_EQ(s_.participant_keys(*s_.state.stores.conversations->get_conversation("o1", c).value()),
            (std::vector<std::string>{"agent:rux", "user:ana", "user:bob/left"}));
  EXPECT_EQ(events_of<events::ConversationParticipantLeft>(), 2);
  const testing::Called twice = call("bob", "DELETE", in_w1(shared, "/participants/user:bob"));
  EXPECT_EQ(twice.status, 404);
  EXPECT_EQ(twice.error(), "not_found: participant not found");
  EXPECT_EQ(call("bob", "DELETE", in_w1(c, "/participants/user:bob")).error(), "not_found: conversation not found");
  // Who left may be invited again.
  const testing::Called again = call("ana", "GET", in_w1(shared, "/participants/candidates"));
  EXPECT_EQ(again.json().at("items").as_array()[0].at("key").as_string(), "user:bob") << again.body;

  // An active person removes the assistant.
  EXPECT_EQ(call("ana", "DELETE", in_w1(c, "/participants/agent:rux")).status, 204);
  EXPECT_EQ(events_of<events::ConversationParticipantRemoved>(), 1);
  const auto listed = call("ana", "GET", in_w1(c, "/participants"));
  ASSERT_EQ(listed.status, 200) << listed.body;
  EXPECT_EQ(listed.json().at("items").as_array()[0].at("state").as_string(), "removed");
}

TEST_F(ConversationPeopleRoutes, LeavingDropsOnlyTheLeaversWaitingMessagesAndTurns) {
  const std::string c = start("ana", R"("user:bob")");
  auto transport = std::make_shared<jobs::MemoryJobTransport>(jobs::MemoryTransportSettings{}, s_.sleeper);
  s_.state.job_queue = std::make_shared<jobs::JobQueue>(s_.state.stores.jobs, transport, s_.clock, s_.state.ids);
  const auto turn_of = [&](const char* who) {
    jobs::NewJob job;
    job.job_type = "agent.turn";
    job.payload = boost::json::object{};
    job.organisation_id = "o1";
    job.created_by = who;
    job.resource_id = c;
    auto queued = s_.state.job_queue->enqueue(std::move(job));
    EXPECT_TRUE(queued);
    return queued ? queued->job_id : std::string();
  };
  const std::string bobs_turn = turn_of("bob");
  const std::string anas_turn = turn_of("ana");
  for (const auto& [id, author] : std::vector<std::pair<const char*, const char*>>{{"q1", "bob"}, {"q2", "ana"}, {"q3", "bob"}}) {
    QueuedMessageRecord q;
    q.id = id;
    q.organisation_id = "o1";
    q.conversation_id = c;
    q.author_id = author;
    q.text = "later";
    q.created_at = q.updated_at = s_.clock->now();
    ASSERT_TRUE(s_.state.stores.conversation_ux->put_queued_message(q, {}).value());
  }
  ASSERT_EQ(call("bob", "DELETE", in_w1(c, "/participants/user:bob")).status, 204);
  const auto queue = s_.state.stores.conversation_ux->list_queue("o1", c);
  ASSERT_TRUE(queue);
  ASSERT_EQ(queue->entries.size(), 1u);
  EXPECT_EQ(queue->entries[0].id, "q2");
  EXPECT_EQ(events_of<events::QueuedMessageRemoved>(), 2);
  EXPECT_TRUE(s_.state.stores.jobs->get_job(bobs_turn).value()->cancel_requested);
  EXPECT_FALSE(s_.state.stores.jobs->get_job(anas_turn).value()->cancel_requested);
}

TEST_F(ConversationPeopleRoutes, ProfilesAndTheSpaceSettings) {
  const std::string profile = "/v1/organisations/o1/me/profile";
  const testing::Called too_long = call("ana", "PATCH", profile, R"({"title":")" + std::string(81, 'x') + R"("})");
  EXPECT_EQ(too_long.status, 422);
  EXPECT_EQ(too_long.error(), "validation_failed: title must be at most 80 characters");

  const testing::Called set = call("ana", "PATCH", profile, R"({"title":"  Lead ","status":{"text":"away"}})");
  ASSERT_EQ(set.status, 200) << set.body;
  EXPECT_EQ(set.body,
            R"({"presence_hidden":false,"status":{"emoji":null,"text":"away","until":null},"title":"Lead","user_id":"ana"})");
  EXPECT_EQ(events_of<events::ProfileUpdated>(), 1);
  const testing::Called same = call("ana", "PATCH", profile, R"({"title":"Lead","status":{"text":"away"},"about":""})");
  ASSERT_EQ(same.status, 200) << same.body;
  EXPECT_EQ(same.body, set.body);
  EXPECT_EQ(events_of<events::ProfileUpdated>(), 1);

  // Hiding one's presence outlives the presence store (a restart).
  ASSERT_EQ(call("ana", "PATCH", profile, R"({"presence_hidden":true})").status, 200);
  s_.state.stores.presence = store::memory::make_presence_store(std::make_shared<store::memory::MemoryStore>(s_.clock, s_.clock));
  EXPECT_EQ(call("ana", "GET", profile).json().at("presence_hidden"), true);

  // bob shares w1 with ana; cy shares nothing with her.
  const testing::Called bob_reads = call("bob", "GET", "/v1/organisations/o1/users/ana/profile");
  ASSERT_EQ(bob_reads.status, 200) << bob_reads.body;
  EXPECT_EQ(bob_reads.json().at("shared_workspaces"), boost::json::parse(R"([{"id":"w1","name":"Space w1"}])"));
  EXPECT_FALSE(bob_reads.json().as_object().contains("presence_hidden"));
  EXPECT_EQ(call("cy", "GET", "/v1/organisations/o1/users/ana/profile").error(), "not_found: user not found");

  const testing::Called rux = call("ana", "GET", "/v1/organisations/o1/spaces/w1/agents/rux");
  ASSERT_EQ(rux.status, 200) << rux.body;
  EXPECT_EQ(rux.json().at("ai"), true);
  EXPECT_TRUE(rux.json().at("tools").as_array().empty());
  EXPECT_EQ(rux.json().at("status").as_string(), "active");
  EXPECT_EQ(call("ana", "GET", "/v1/organisations/o1/spaces/w1/agents/other").error(), "not_found: agent not found");

  const std::string settings = "/v1/organisations/o1/spaces/w1/conversation-settings";
  const testing::Called zero = call("u1", "PATCH", settings, R"({"retention_days":0})");
  EXPECT_EQ(zero.status, 422);
  EXPECT_EQ(zero.error(), "validation_failed: retention_days must be between 1 and 3650");
  EXPECT_EQ(zero.json().at("error").at("reason").as_string(), "out_of_range");
  const auto stored_before = s_.state.stores.conversation_people->get_space_conversation_settings("o1", "w1").value();
  s_.clock->advance_nanos(1'000'000'000);
  const testing::Called empty = call("u1", "PATCH", settings, "{}");
  ASSERT_EQ(empty.status, 200) << empty.body;
  EXPECT_EQ(empty.body, R"({"agent_conversations":"private_allowed","invites":"participants","private_agent_conversations":0})");
  EXPECT_EQ(s_.state.stores.conversation_people->get_space_conversation_settings("o1", "w1").value(), stored_before);
  EXPECT_EQ(events_of<events::WorkspaceConversationSettingsChanged>(), 0);
  EXPECT_EQ(call("ana", "PATCH", settings, R"({"invites":"creator"})").error(),
            "forbidden: your role in this space doesn't allow this");
  const testing::Called changed = call("u1", "PATCH", settings, R"({"invites":"creator","retention_days":30})");
  ASSERT_EQ(changed.status, 200) << changed.body;
  EXPECT_EQ(changed.json().at("retention_days"), 30);
  EXPECT_EQ(events_of<events::WorkspaceConversationSettingsChanged>(), 2);
}

TEST_F(ConversationPeopleRoutes, EveryPeopleRouteIsClosedWithTheGate) {
  const std::string c = start("ana", R"("user:bob")");
  s_.settings().features.conversations_people = false;
  const std::vector<std::pair<std::string, std::string>> routes = {
      {"GET", in_w1(c, "/participants")},         {"POST", in_w1(c, "/participants")},
      {"DELETE", in_w1(c, "/participants/user:ana")}, {"POST", in_w1(c, "/archive")},
      {"GET", "/v1/organisations/o1/me/profile"}, {"GET", "/v1/organisations/o1/spaces/w1/agents/rux"},
      {"GET", "/v1/organisations/o1/me/conversations?peer=agent:rux"},
      {"GET", "/v1/organisations/o1/spaces/w1/conversation-settings"},
  };
  for (const auto& [method, target] : routes) {
    const testing::Called r = call("ana", method, target, method == "POST" ? std::optional<std::string>(R"({"participants":["agent:rux"]})") : std::nullopt);
    EXPECT_EQ(r.status, 404) << method << " " << target << " " << r.body;
    if (r.status == 404) {
      EXPECT_EQ(r.error(), "not_found: conversation people not found") << target;
    }
  }
}

}  // namespace
}  // namespace rux::http
