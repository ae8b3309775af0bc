#include "core/domain/conversations/join.hpp"

#include <gtest/gtest.h>

#include "core/domain/conversations/conversation_test_setup.hpp"
#include "core/store/workspace_store.hpp"

namespace rux::conversations {
namespace {

using testing::bare_participant;
using testing::ConversationSetup;

ConversationPeople people_of(VisibilityClass visibility, std::vector<ParticipantRecord> participants,
                             std::optional<ChannelReaders> readers = std::nullopt,
                             ActorRef creator = {ActorKind::User, "ana"}) {
  ConversationPeople p;
  p.participants = std::move(participants);
  p.visibility = visibility;
  p.channel_readers = std::move(readers);
  p.creator = std::move(creator);
  p.stored = true;
  return p;
}

ChannelReaders channel(ChannelMembership membership, std::set<std::string, std::less<>> members, bool archived = false) {
  ChannelReaders r;
  r.channel_id = "ch";
  r.membership = membership;
  r.members = std::move(members);
  r.archived = archived;
  return r;
}

TEST(PostingRights, WhoPostsWhoMayJoinAndHowTheOthersAreRefused) {
  ConversationSetup s;
  const auto ana = ParticipantType::User;
  struct Case {
    const char* name;
    Principal caller;
    ConversationPeople people;
    bool posts;
    bool joins;
    const char* refusal;  // when neither
  };
  const std::vector<Case> cases{
      {"an active person participant posts", s.person("ana"),
       people_of(VisibilityClass::Private, {bare_participant(ana, "ana")}), true, false, nullptr},
      {"one who left a private chat is refused", s.person("bob"),
       people_of(VisibilityClass::Private, {bare_participant(ana, "bob", ParticipantState::Left)}), false, false,
       "not_a_participant"},
      {"a reader of a shared conversation may join", s.person("bob"), people_of(VisibilityClass::Shared, {}), false,
       true, nullptr},
      {"an open channel's reader may join its thread", s.person("bob"),
       people_of(VisibilityClass::Channel, {}, channel(ChannelMembership::Open, {})), false, true, nullptr},
      {"an invited channel's member may join its thread", s.person("bob"),
       people_of(VisibilityClass::Channel, {}, channel(ChannelMembership::Invited, {"bob"})), false, true, nullptr},
      {"nobody joins a thread of an archived channel", s.person("bob"),
       people_of(VisibilityClass::Channel, {}, channel(ChannelMembership::Open, {}, true)), false, false,
       "not_a_participant"},
      {"the key of the identity that created it posts", s.key("si1"),
       people_of(VisibilityClass::Shared, {}, std::nullopt, {ActorKind::ServiceIdentity, "si1"}), true, false,
       nullptr},
      {"a key never joins", s.key("si2"),
       people_of(VisibilityClass::Shared, {}, std::nullopt, {ActorKind::ServiceIdentity, "si1"}), false, false,
       "not_a_participant"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_posting_participant(c.caller, c.people), c.posts) << c.name;
    EXPECT_EQ(may_self_join(c.caller, c.people), c.joins) << c.name;
    if (c.refusal) {
      EXPECT_EQ(require_participant_to_post(c.caller, c.people).code, c.refusal) << c.name;
    }
  }

  // A reader of a live thread who is not in its channel is told to join the channel.
  auto open_thread = people_of(VisibilityClass::Channel, {}, channel(ChannelMembership::Open, {"ana"}));
  const AppError member = require_participant_to_post(s.person("bob"), open_thread);
  EXPECT_EQ(member.status, 403);
  EXPECT_EQ(member.code, "not_a_channel_member");
  EXPECT_EQ(member.message, "join the channel to post in it");
  EXPECT_EQ(require_participant_to_post(s.key("si2"), open_thread).code, "not_a_participant");
}

TEST(PostingRights, AgentKeysAndReadPositions) {
  EXPECT_TRUE(contains_agent_key({"user:a", "nonsense", "agent:x"}));
  EXPECT_FALSE(contains_agent_key({"user:a", "agent:", "agents:x", "x"}));

  EXPECT_EQ(check_last_read(0, 0).value(), 0);
  EXPECT_EQ(check_last_read(5, 4).value(), 4);
  const AppError past = check_last_read(5, 5).error();
  EXPECT_EQ(past.status, 422);
  EXPECT_EQ(past.field, "last_read");
  EXPECT_EQ(past.reason, "out_of_range");
  EXPECT_EQ(past.message, "last_read must be between 0 and 4");
  EXPECT_FALSE(check_last_read(0, 1));
}

TEST(PostingRights, NoticeHelpers) {
  EXPECT_EQ(normalise_participant_refs({"helper", "user:ana", "agent:rux", ""}),
            (std::vector<std::string>{"agent:helper", "user:ana", "agent:rux", "agent:"}));
  EXPECT_TRUE(is_access_error(AppError::make(404, "not_found", "conversation not found")));
  EXPECT_FALSE(is_access_error(AppError::make(403, "invalid_agent", "x")));
  EXPECT_FALSE(is_access_error(AppError::make(409, "conflict", "x")));

  ConversationSetup s;
  SystemNotice joined;
  joined.kind = SystemNoticeKind::Joined;
  const ChatMessage m = new_system_notice_message(s.state, joined);
  EXPECT_EQ(m.role, ChatRole::System);
  EXPECT_EQ(m.author, (ActorRef{ActorKind::System, "rux"}));
  EXPECT_EQ(m.created_at, s.clock->now());
  EXPECT_FALSE(m.id.empty());
  EXPECT_TRUE(m.parts.empty());
}

TEST(PostingRights, WhoMayStillReadAConversation) {
  ConversationSetup s;
  s.open_gate();
  auto mine = s.conversation("alone", "ana", std::nullopt);
  EXPECT_TRUE(*may_still_read_conversation(s.state, mine, "ana"));
  EXPECT_FALSE(*may_still_read_conversation(s.state, mine, "bob"));

  auto shared = s.conversation("shared", "ana", "w1", "workspace");
  EXPECT_TRUE(*may_still_read_conversation(s.state, shared, "bob"));
  EXPECT_FALSE(*may_still_read_conversation(s.state, shared, "dee")) << "deactivated";
  EXPECT_FALSE(*may_still_read_conversation(s.state, shared, "cy")) << "not in the space";

  auto private_chat = s.conversation("private", "ana", "w1", "private");
  s.put_participant(private_chat, ParticipantType::User, "ana");
  s.put_participant(private_chat, ParticipantType::User, "bob", ParticipantState::Removed);
  EXPECT_TRUE(*may_still_read_conversation(s.state, private_chat, "ana"));
  EXPECT_FALSE(*may_still_read_conversation(s.state, private_chat, "bob"));
}

}  // namespace
}  // namespace rux::conversations
