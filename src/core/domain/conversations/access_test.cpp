#include "core/domain/conversations/access.hpp"

#include <gtest/gtest.h>

#include "core/domain/conversations/conversation_test_setup.hpp"
#include "core/identity/principal.hpp"

namespace rux {
namespace {

using testing::ConversationSetup;

ParticipantRecord record(ParticipantType type, const char* id, ParticipantState state = ParticipantState::Active) {
  return testing::bare_participant(type, id, state);
}

Principal caller(const char* id, bool through_key = false) {
  Principal p;
  p.user.id = id;
  if (through_key) p.service_identity = ServiceIdentityDetails{};
  return p;
}

ChannelReaders readers(ChannelMembership membership, std::set<std::string, std::less<>> members) {
  ChannelReaders r;
  r.channel_id = "ch";
  r.membership = membership;
  r.members = std::move(members);
  return r;
}

std::string answer(const auto& result) {
  if (result) return "ok";
  return std::to_string(result.error().status) + " " + result.error().code + " " + result.error().message;
}

TEST(ConversationReadRule, DecisionTable) {
  const auto U = ParticipantType::User;
  const auto A = ParticipantType::Agent;
  const ActorRef ana{ActorKind::User, "ana"};
  const ActorRef si1{ActorKind::ServiceIdentity, "si1"};
  struct Case {
    const char* name;
    VisibilityClass visibility;
    std::vector<ParticipantRecord> participants;
    std::optional<ChannelReaders> channel;
    ActorRef creator;
    Principal who;
    bool may_read;
  };
  const Case cases[] = {
      {"shared, any person", VisibilityClass::Shared, {}, std::nullopt, ana, caller("bob"), true},
      {"private, active participant", VisibilityClass::Private, {record(U, "bob")}, std::nullopt, ana, caller("bob"), true},
      {"private, left", VisibilityClass::Private, {record(U, "bob", ParticipantState::Left)}, std::nullopt, ana, caller("bob"), false},
      {"private, removed", VisibilityClass::Private, {record(U, "bob", ParticipantState::Removed)}, std::nullopt, ana, caller("bob"), false},
      {"private, revoked", VisibilityClass::Private, {record(U, "bob", ParticipantState::Revoked)}, std::nullopt, ana, caller("bob"), false},
      {"private, an agent record of the same id", VisibilityClass::Private, {record(A, "bob")}, std::nullopt, ana, caller("bob"), false},
      {"open channel, anyone", VisibilityClass::Channel, {}, readers(ChannelMembership::Open, {}), ana, caller("bob"), true},
      {"invited channel, member without a record", VisibilityClass::Channel, {}, readers(ChannelMembership::Invited, {"bob"}), ana, caller("bob"), true},
      {"invited channel, active participant outside it", VisibilityClass::Channel, {record(U, "bob")}, readers(ChannelMembership::Invited, {"cy"}), ana, caller("bob"), false},
      {"platform channel, member", VisibilityClass::Channel, {}, readers(ChannelMembership::Platform, {"bob"}), ana, caller("bob"), true},
      {"channel thread without channel, participant", VisibilityClass::Channel, {record(U, "bob")}, std::nullopt, ana, caller("bob"), true},
      {"key that created it", VisibilityClass::Private, {}, std::nullopt, si1, caller("si1", true), true},
      {"another key", VisibilityClass::Private, {}, std::nullopt, si1, caller("si2", true), false},
      {"key whose id a person creator has", VisibilityClass::Private, {}, std::nullopt, ActorRef{ActorKind::User, "si2"}, caller("si2", true), false},
      {"key, shared", VisibilityClass::Shared, {}, std::nullopt, ana, caller("si2", true), true},
      {"key, open channel", VisibilityClass::Channel, {}, readers(ChannelMembership::Open, {}), ana, caller("si2", true), true},
      {"key, invited channel it is listed in", VisibilityClass::Channel, {}, readers(ChannelMembership::Invited, {"si2"}), ana, caller("si2", true), false},
      {"key, active participant record", VisibilityClass::Private, {record(U, "si2")}, std::nullopt, ana, caller("si2", true), false},
  };
  for (const auto& c : cases) {
    ConversationPeople people;
    people.participants = c.participants;
    people.channel_readers = c.channel;
    people.creator = c.creator;
    people.visibility = c.visibility;
    EXPECT_EQ(principal_may_read(c.who, people), c.may_read) << c.name;
  }
}

TEST(ConversationReadRule, VisibilityTextsAndAPersonBoundChannelNeedsTheMirror) {
  EXPECT_EQ(visibility_class(std::string("workspace")), VisibilityClass::Shared);
  EXPECT_EQ(visibility_class(std::string("channel")), VisibilityClass::Channel);
  EXPECT_EQ(visibility_class(std::string("Workspace")), VisibilityClass::Private);
  EXPECT_EQ(visibility_class(std::nullopt), VisibilityClass::Private);

  ConversationPeople bound;
  bound.visibility = VisibilityClass::Channel;
  bound.channel_readers = readers(ChannelMembership::Platform, {"bob"});
  bound.channel_readers->binding_id = "b1";
  EXPECT_EQ(answer(mirror_read_access(caller("bob"), bound)),
            "503 platform_membership_unconfirmed Microsoft Teams couldn't confirm that you're still in this "
            "channel; try again shortly");
  EXPECT_EQ(answer(mirror_read_access(caller("si1", true), bound)), "ok");
  EXPECT_EQ(answer(api_keys_never_reach_people_check(caller("si1", true))),
            "403 insufficient_scope API keys never invite, mention or reach people");
}

TEST(ConversationLoading, AnotherSpacesConversationLooksMissing) {
  ConversationSetup s;
  s.conversation("c-w2", "ana", "w2");
  const auto ana = s.person("ana");
  const std::string missing = answer(load_readable_conversation(s.state, ana, "w1", "nope"));
  EXPECT_EQ(missing, "404 not_found conversation not found");
  EXPECT_EQ(answer(load_readable_conversation(s.state, ana, "w1", "c-w2")), missing);
  EXPECT_EQ(answer(load_conversation_checked(s.state, ana, "o1", "w1", "c-w2")), missing);
  s.open_gate();
  EXPECT_EQ(answer(load_readable_conversation(s.state, ana, "w1", "c-w2")), missing);
}

TEST(ConversationLoading, GateClosedAChatIsItsStartersAlone) {
  ConversationSetup s;
  s.conversation("c1", "ana", "w1", "workspace");
  const auto ana = s.person("ana");
  const auto bob = s.person("bob");
  auto own = load_conversation_checked(s.state, ana, "o1", "w1", "c1");
  ASSERT_TRUE(own);
  EXPECT_FALSE(own->people);
  // Another member of the space may read its content, yet not someone else's chat.
  EXPECT_EQ(answer(load_conversation_checked(s.state, bob, "o1", "w1", "c1")), "404 not_found conversation not found");
  EXPECT_EQ(answer(load_readable_conversation(s.state, bob, "w1", "c1")), "404 not_found conversation not found");
  EXPECT_EQ(answer(load_live_conversation(s.state, bob, "o1", "c1")), "404 not_found conversation not found");
  EXPECT_EQ(answer(load_live_conversation(s.state, ana, "o1", "c1")), "ok");

  // Once people are open the shared conversation is everyone's in the space.
  s.open_gate();
  auto shared = load_conversation_checked(s.state, bob, "o1", "w1", "c1");
  ASSERT_TRUE(shared);
  EXPECT_TRUE(shared->people);
}

TEST(ConversationLoading, GateOpenParticipantStates) {
  ConversationSetup s;
  s.open_gate();
  const auto bob = s.person("bob");
  for (const auto state : {ParticipantState::Active, ParticipantState::Left, ParticipantState::Removed,
                           ParticipantState::Revoked}) {
    const std::string id = "c-" + std::string(enum_text(state));
    const auto c = s.conversation(id.c_str(), "ana", "w1", "private");
    s.put_participant(c, ParticipantType::User, "ana");
    s.put_participant(c, ParticipantType::User, "bob", state);
    EXPECT_EQ(answer(load_conversation_checked(s.state, bob, "o1", "w1", id)),
              state == ParticipantState::Active ? "ok" : "404 not_found conversation not found")
        << id;
    EXPECT_EQ(answer(load_live_conversation(s.state, bob, "o1", id)),
              state == ParticipantState::Active ? "ok" : "404 not_found conversation not found")
        << id;
  }
}

TEST(ConversationLoading, InvitedChannelThreadIsReadByTheChannelsMembers) {
  ConversationSetup s;
  s.open_gate();
  ChannelRecord ch;
  ch.organisation_id = "o1";
  ch.workspace_id = "w1";
  ch.id = "ch1";
  ch.name = "team";
  ch.membership = ChannelMembership::Invited;
  s.channels->channels["ch1"] = ch;
  s.channels->members["ch1"] = {ChannelMemberRecord{.organisation_id = "o1", .workspace_id = "w1", .channel_id = "ch1",
                                                    .user_id = "bob", .added_by = std::nullopt, .joined_at = {},
                                                    .notify = std::nullopt, .notify_new_posts = false}};
  auto c = s.conversation("thread", "u1", "w1", "channel");
  c.channel_id = "ch1";
  ASSERT_TRUE(s.state.stores.conversations->put_conversation(c));
  s.put_participant(c, ParticipantType::User, "ana");

  EXPECT_EQ(answer(load_readable_conversation(s.state, s.person("bob"), "w1", "thread")), "ok");
  EXPECT_EQ(answer(load_readable_conversation(s.state, s.person("ana"), "w1", "thread")),
            "404 not_found conversation not found");

  // A channel whose record is gone is read by nobody through membership.
  s.channels->channels.erase("ch1");
  auto c2 = s.conversation("orphan", "u1", "w1", "channel");
  c2.channel_id = "ch1";
  ASSERT_TRUE(s.state.stores.conversations->put_conversation(c2));
  EXPECT_EQ(answer(load_readable_conversation(s.state, s.person("bob"), "w1", "orphan")),
            "404 not_found conversation not found");
}

TEST(ConversationLoading, AnApiKeyReadsThePrivateConversationItStarted) {
  ConversationSetup s;
  s.open_gate();
  auto c = s.conversation("by-key", "si1", "w1", "private");
  c.created_by = ActorRef{ActorKind::ServiceIdentity, "si1"};
  ASSERT_TRUE(s.state.stores.conversations->put_conversation(c));
  EXPECT_EQ(answer(load_readable_conversation(s.state, s.key("si1"), "w1", "by-key")), "ok");
  EXPECT_EQ(answer(load_readable_conversation(s.state, s.key("si2"), "w1", "by-key")),
            "404 not_found conversation not found");
}

TEST(ConversationLoading, GateClosedLiveConversationNeedsALiveSpace) {
  ConversationSetup s;
  s.conversation("c1", "ana", "w1");
  auto w = *s.state.stores.workspaces->get_workspace("o1", "w1");
  ASSERT_TRUE(w);
  WorkspaceRecord deleted = *w;
  deleted.deletion = WorkspaceDeletion{s.clock->now(), "u1", s.clock->now().plus_seconds(99), true};
  ASSERT_TRUE(*s.state.stores.workspaces->mark_workspace_deleted(deleted, w->revision, {}));
  EXPECT_EQ(answer(load_live_conversation(s.state, s.person("ana"), "o1", "c1")),
            "404 not_found conversation not found");
}

TEST(ConversationParticipantCheck, KeysInOrderFirstRefusalWins) {
  ConversationSetup s;
  using Keys = std::vector<std::string>;
  struct Case {
    Keys keys;
    std::string answer;
  };
  const Case cases[] = {
      {{}, "ok"},
      {{"user:ana", "agent:rux"}, "ok"},
      {{"user:cy"}, "422 not_a_workspace_member user:cy is not a member of this space"},
      {{"user:dee"}, "422 not_a_workspace_member user:dee is not a member of this space"},
      {{"user:si1"}, "422 not_a_workspace_member user:si1 is not a member of this space"},
      {{"agent:helper"}, "422 agent_not_enabled agent:helper is not active in this space"},
      {{"user:cy", "bot:1"}, "422 not_a_workspace_member user:cy is not a member of this space"},
      {{"bot:1"}, "422 validation_failed bot:1 is not a participant key (`user:<id>` or `agent:<id>`)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(answer(ensure_conversation_participant(s.state, "o1", "w1", c.keys)), c.answer) << c.answer;
}

}  // namespace
}  // namespace rux
