#include "core/domain/conversations/prepare_post.hpp"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include "core/domain/conversations/conversation_test_setup.hpp"
#include "core/domain/conversations/join.hpp"
#include "core/domain/conversations/send.hpp"
#include "core/jobs/job_queue.hpp"
#include "core/jobs/memory_job_transport.hpp"
#include "core/store/job_store.hpp"
#include "core/store/conversation_store.hpp"

namespace rux::conversations {
namespace {

using testing::ConversationSetup;

// Posting among people: the hosted setup with the people switch on and a release level
// an hour old. Nobody here starts a turn (there is no job queue), so every accepted post
// is one no agent answers.
struct PostingAmongPeople : ::testing::Test {
  ConversationSetup s;
  PostingAmongPeople() { s.open_gate(); }

  // A conversation of ana in w1 whose people are stored: ana, the assistant, and `more`.
  ConversationRecord chat(const char* id, const char* visibility, std::vector<const char*> more = {},
                          std::optional<ActorRef> creator = std::nullopt) {
    auto c = s.conversation(id, "ana", "w1", visibility);
    c.created_by = creator.value_or(ActorRef{ActorKind::User, "ana"});
    EXPECT_TRUE(s.state.stores.conversations->put_conversation(c));
    if (c.created_by->type == ActorKind::User) s.put_participant(c, ParticipantType::User, "ana");
    s.put_participant(c, ParticipantType::Agent, "rux");
    for (const char* who : more) s.put_participant(c, ParticipantType::User, who);
    return c;
  }

  Result<SentMessage> post(const Principal& who, const char* conversation, std::string text) {
    SendMessage body;
    body.text = std::move(text);
    return post_agent_message(s.state, who, "o1", "w1", conversation, std::move(body), std::nullopt);
  }

  std::vector<ChatMessage> messages(const char* conversation) {
    std::vector<ChatMessage> out;
    const auto rows = s.state.stores.conversations->list_messages("o1", conversation);
    EXPECT_TRUE(rows);
    for (const auto& row : *rows) out.push_back(*ChatMessage::deserialize(row.chat_json));
    return out;
  }
};

TEST_F(PostingAmongPeople, AnOutsiderJoinsASharedConversationByPostingButNotAPrivateOne) {
  chat("shared", "workspace");
  const auto sent = post(s.person("bob"), "shared", "hello all");
  ASSERT_TRUE(sent) << sent.error().message;
  ASSERT_TRUE(sent->stored);
  EXPECT_FALSE(sent->run);
  EXPECT_EQ(s.participant_keys(*s.state.stores.conversations->get_conversation("o1", "shared").value()),
            (std::vector<std::string>{"agent:rux", "user:ana", "user:bob"}));

  const auto stored = messages("shared");
  ASSERT_EQ(stored.size(), 2u);
  ASSERT_TRUE(stored[0].notice);
  EXPECT_EQ(stored[0].notice->kind, SystemNoticeKind::Joined);
  EXPECT_EQ(stored[0].notice->actor, (ActorRef{ActorKind::User, "bob"}));
  EXPECT_TRUE(stored[0].notice->participants.empty());
  EXPECT_EQ(stored[1].id, sent->stored->id);
  EXPECT_EQ(stored[1].author, (ActorRef{ActorKind::User, "bob"}));
  const auto bob = s.state.stores.conversation_people->get_participant("o1", "shared", "user:bob");
  ASSERT_TRUE(bob && *bob);
  EXPECT_EQ((*bob)->added_by, std::nullopt);
  EXPECT_EQ(s.outbox_rows("json_extract(body, '$.subject') = 'rux.events.v1.conversation.participant_added'"), 1);

  // A private conversation stays hidden from an outsider: the read rule answers first.
  chat("private", "private");
  const auto refused = post(s.person("bob"), "private", "hello");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 404);
  EXPECT_TRUE(messages("private").empty());
}

TEST_F(PostingAmongPeople, WritingIsForPostingParticipantsOnly) {
  chat("shared", "workspace");
  // A reader of a shared conversation who has not joined may not write in it by the
  // ordinary loader; posting is what lets them join.
  const auto not_joined = load_writable_conversation(s.state, s.person("bob"), "o1", "w1", "shared");
  ASSERT_FALSE(not_joined);
  EXPECT_EQ(not_joined.error().status, 403);
  EXPECT_EQ(not_joined.error().code, "not_a_participant");
  EXPECT_EQ(not_joined.error().message, "join this conversation first");
  EXPECT_TRUE(load_writable_conversation(s.state, s.person("ana"), "o1", "w1", "shared"));

  // An API key reads a shared conversation, but posts only in one its identity created.
  const auto key = prepare_post(s.state, s.key("si1"), PostInput{"o1", "w1", "shared", "hi", {}, {}});
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error().status, 403);
  EXPECT_EQ(key.error().code, "not_a_participant");
}

TEST_F(PostingAmongPeople, MentionsOfPeopleOutsideAndByApiKeysAreRefused) {
  chat("private", "private");
  const auto invite = post(s.person("ana"), "private", "ask [Bob](rux-user:bob) about it");
  ASSERT_FALSE(invite);
  EXPECT_EQ(invite.error().status, 409);
  EXPECT_EQ(invite.error().code, "invite_required");
  EXPECT_EQ(invite.error().message,
            "the message mentions someone who isn't in this conversation; invite them first");
  ASSERT_TRUE(invite.error().details);
  EXPECT_EQ(boost::json::serialize(*invite.error().details), R"({"participants":["user:bob"]})");
  EXPECT_TRUE(messages("private").empty());

  chat("keys", "workspace", {"bob"}, ActorRef{ActorKind::ServiceIdentity, "si1"});
  const auto by_key = post(s.key("si1"), "keys", "tell [Bob](rux-user:bob)");
  ASSERT_FALSE(by_key);
  EXPECT_EQ(by_key.error().status, 403);
  EXPECT_EQ(by_key.error().code, "insufficient_scope");
  EXPECT_EQ(by_key.error().message, "API keys never invite, mention or reach people");
  // Its own conversation without people mentioned is open to the key.
  const auto plain = post(s.key("si1"), "keys", "status report");
  ASSERT_TRUE(plain) << plain.error().message;
  // Another identity's key is no posting participant.
  const auto other = post(s.key("si2"), "keys", "status report");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().code, "not_a_participant");
}

TEST_F(PostingAmongPeople, AChatOfTwoPeopleIsAnsweredOnlyWhenAnAgentIsMentioned) {
  chat("pair", "private", {"bob"});
  const auto plain = post(s.person("ana"), "pair", "lunch?");
  ASSERT_TRUE(plain) << plain.error().message;
  ASSERT_TRUE(plain->stored);
  EXPECT_EQ(messages("pair").size(), 1u);

  // The same message may not be queued: it would start no turn.
  const auto unanswered = prepare_post(s.state, s.person("ana"), PostInput{"o1", "w1", "pair", "lunch?", {}, {}});
  ASSERT_TRUE(unanswered) << unanswered.error().message;
  const auto refused = require_turn_agents(*unanswered);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 409);
  EXPECT_EQ(refused.error().code, "starts_no_turn");
  EXPECT_EQ(refused.error().message,
            "no agent answers this message (agents answer when @mentioned here): post it with sendAgentMessage");

  const auto prepared =
      prepare_post(s.state, s.person("ana"),
                   PostInput{"o1", "w1", "pair", "[Rux](rux-agent:rux) and [Rux](rux-agent:rux) again", {}, {}});
  ASSERT_TRUE(prepared) << prepared.error().message;
  EXPECT_TRUE(require_turn_agents(*prepared));
  EXPECT_EQ(prepared->turn_agents, (std::vector<std::string>{"rux"}));
  EXPECT_EQ(prepared->mentions, (std::vector<std::string>{"agent:rux"}));

  // The quoted assistant answers a post that mentions no agent.
  ChatMessage reply;
  reply.id = "r1";
  reply.role = ChatRole::Assistant;
  reply.parts = {TextPart{"sure"}};
  reply.created_at = s.clock->now();
  reply.author = ActorRef{ActorKind::Agent, "rux"};
  ASSERT_TRUE(s.state.stores.conversations->append_message(
      "o1", "pair", StoredMessage{reply.id, 5, reply.created_at, reply.serialize(), "[]"}));
  const auto quoting = prepare_post(s.state, s.person("bob"), PostInput{"o1", "w1", "pair", "and then?", "r1", {}});
  ASSERT_TRUE(quoting) << quoting.error().message;
  EXPECT_EQ(quoting->turn_agents, (std::vector<std::string>{"rux"}));
}

TEST_F(PostingAmongPeople, InAChatOfTwoPeopleOnlyAMentionedAgentStartsATurn) {
  auto transport = std::make_shared<jobs::MemoryJobTransport>(jobs::MemoryTransportSettings{},
                                                              std::make_shared<ManualSleeper>());
  ASSERT_TRUE(transport->announce_kind("agent.turn"));
  s.state.job_queue = std::make_shared<jobs::JobQueue>(s.state.stores.jobs, transport, s.clock, s.state.ids);
  s.settings().installation_models = {"claude-sonnet-5-5"};
  chat("pair", "private", {"bob"});

  const auto plain = post(s.person("ana"), "pair", "lunch?");
  ASSERT_TRUE(plain) << plain.error().message;
  ASSERT_TRUE(plain->stored);
  EXPECT_TRUE(s.state.stores.jobs->list_resource_jobs("pair", 10)->empty());

  const auto asked = post(s.person("bob"), "pair", "[Rux](rux-agent:rux) where should we go?");
  ASSERT_TRUE(asked) << asked.error().message;
  ASSERT_TRUE(asked->run);
  EXPECT_FALSE(asked->stored);
  EXPECT_EQ(asked->run->job.job_type, "agent.turn");
  const auto jobs = *s.state.stores.jobs->list_resource_jobs("pair", 10);
  ASSERT_EQ(jobs.size(), 1u);
  const auto stored = messages("pair");
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1].mentions, (std::vector<std::string>{"agent:rux"}));
  EXPECT_EQ(stored[1].author, (ActorRef{ActorKind::User, "bob"}));
}

TEST_F(PostingAmongPeople, AddressedAgentsTheSpaceNoLongerOffersAreNoticedNotAnswering) {
  auto c = chat("group", "private", {"bob"});
  s.put_participant(c, ParticipantType::Agent, "helper");
  const auto sent = post(s.person("ana"), "group", "[Helper](rux-agent:helper) look");
  ASSERT_TRUE(sent) << sent.error().message;
  ASSERT_TRUE(sent->stored);
  EXPECT_EQ(sent->stored->mentions, (std::vector<std::string>{"agent:helper"}));
  const auto stored = messages("group");
  ASSERT_EQ(stored.size(), 2u);
  ASSERT_TRUE(stored[1].notice);
  EXPECT_EQ(stored[1].notice->kind, SystemNoticeKind::AgentDisabled);
  EXPECT_EQ(stored[1].notice->participants, (std::vector<std::string>{"agent:helper"}));

  // A space agent chosen for a new chat of ana and the assistant must be one the space
  // offers; refused, the chat keeps its people.
  auto fresh = chat("fresh", "private");
  const auto chosen = prepare_post(s.state, s.person("ana"), PostInput{"o1", "w1", "fresh", "hi", {}, "helper"});
  ASSERT_FALSE(chosen);
  EXPECT_EQ(chosen.error().code, "agent_not_enabled");
  EXPECT_EQ(chosen.error().message, "agent:helper is not active in this space");
  EXPECT_EQ(s.participant_keys(fresh), (std::vector<std::string>{"agent:rux", "user:ana"}));

  // An agent that takes no part and that the space does not offer is refused before any
  // invitation is asked for.
  const auto other = post(s.person("ana"), "group", "[Other](rux-agent:other) look");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().code, "agent_not_enabled");
}

TEST_F(PostingAmongPeople, ChannelThreads) {
  s.channels->channels["ch"] = ChannelRecord{};
  auto& channel = s.channels->channels["ch"];
  channel.organisation_id = "o1";
  channel.workspace_id = "w1";
  channel.id = "ch";
  channel.membership = ChannelMembership::Invited;
  s.channels->members["ch"] = {ChannelMemberRecord{}};
  s.channels->members["ch"][0].user_id = "ana";
  auto c = s.conversation("thread", "ana", "w1", "channel");
  c.created_by = ActorRef{ActorKind::User, "ana"};
  c.channel_id = "ch";
  ASSERT_TRUE(s.state.stores.conversations->put_conversation(c));
  s.put_participant(c, ParticipantType::User, "ana");

  // bob reads nothing of an invited channel he is not in.
  EXPECT_EQ(prepare_post(s.state, s.person("bob"), PostInput{"o1", "w1", "thread", "hi", {}, {}}).error().status, 404);
  // The channel's member posts; an agent mentioned without taking part is neither
  // invited nor answering, a person outside the channel must be invited.
  const auto ok = prepare_post(s.state, s.person("ana"), PostInput{"o1", "w1", "thread", "hi", {}, {}});
  ASSERT_TRUE(ok) << ok.error().message;
  const auto outsider =
      prepare_post(s.state, s.person("ana"), PostInput{"o1", "w1", "thread", "[Bob](rux-user:bob)", {}, {}});
  ASSERT_FALSE(outsider);
  EXPECT_EQ(outsider.error().code, "invite_required");

  channel.archived_at = s.clock->now();
  const auto archived = prepare_post(s.state, s.person("ana"), PostInput{"o1", "w1", "thread", "hi", {}, {}});
  ASSERT_FALSE(archived);
  EXPECT_EQ(archived.error().status, 409);
  EXPECT_EQ(archived.error().code, "channel_archived");
  EXPECT_EQ(archived.error().message, "this channel is archived and read-only");
}

TEST_F(PostingAmongPeople, AddingParticipantsReusesRecordsAndWritesImplicitPeopleFirst) {
  // Never stored: the implicit people (ana and the assistant) are written before bob.
  auto c = s.conversation("legacy", "ana", "w1", "private");
  c.created_by = ActorRef{ActorKind::User, "ana"};
  ASSERT_TRUE(s.state.stores.conversations->put_conversation(c));
  ChannelCache cache;
  auto people = load_participants(s.state, c, cache);
  ASSERT_TRUE(people);
  ASSERT_FALSE(people->stored);
  ASSERT_TRUE(add_participants(s.state, s.person("ana"), c, *people, {"user:bob", "bogus", "user:bob"}, false));
  EXPECT_EQ(s.participant_keys(c), (std::vector<std::string>{"agent:rux", "user:ana", "user:bob"}));
  auto notice = messages("legacy").back().notice;
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->kind, SystemNoticeKind::Invited);
  EXPECT_EQ(notice->participants, (std::vector<std::string>{"user:bob", "user:bob"}));

  // A participant who left comes back with their pin and read position, added by the inviter.
  auto bob = **s.state.stores.conversation_people->get_participant("o1", "legacy", "user:bob");
  bob.state = ParticipantState::Left;
  bob.pinned = true;
  bob.last_read = 3;
  ASSERT_TRUE(s.state.stores.conversation_people->put_participants(std::span(&bob, 1), {}));
  people = load_participants(s.state, c, cache);
  ASSERT_TRUE(add_participants(s.state, s.person("cy"), c, *people, {"user:bob"}, false));
  const auto back = **s.state.stores.conversation_people->get_participant("o1", "legacy", "user:bob");
  EXPECT_EQ(back.state, ParticipantState::Active);
  EXPECT_TRUE(back.pinned);
  EXPECT_EQ(back.last_read, 3);
  EXPECT_EQ(back.added_by, "cy");
}

}  // namespace
}  // namespace rux::conversations
