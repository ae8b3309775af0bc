#include "core/domain/conversations/participants.hpp"

#include <gtest/gtest.h>

#include <cctype>

#include "core/domain/conversations/authors.hpp"
#include "core/domain/conversations/conversation_test_setup.hpp"
#include "core/domain/conversations/derived_ids.hpp"

namespace rux {
namespace {

using testing::ConversationSetup;

TEST(ParticipantKeys, ParseTable) {
  struct Case {
    const char* text;
    std::optional<ParsedParticipantKey> key;
  };
  const Case cases[] = {
      {"user:u1", ParsedParticipantKey{ParticipantType::User, "u1"}},
      {"agent:rux", ParsedParticipantKey{ParticipantType::Agent, "rux"}},
      {"user:a:b", ParsedParticipantKey{ParticipantType::User, "a:b"}},
      {"user:", std::nullopt},
      {"User:u1", std::nullopt},
      {" user:u1", std::nullopt},
      {"service_identity:s1", std::nullopt},
      {"u1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_participant_key(c.text), c.key) << c.text;
  EXPECT_EQ(user_id_from_key("agent:rux"), std::nullopt);
  EXPECT_EQ(actor_key(ActorRef{ActorKind::ServiceIdentity, "s1"}), "service_identity:s1");
}

ParticipantRecord p(ParticipantType type, const char* id, ParticipantState state = ParticipantState::Active) {
  return testing::bare_participant(type, id, state);
}

TEST(ParticipantKeys, KindAndPeer) {
  const auto U = ParticipantType::User;
  const auto A = ParticipantType::Agent;
  ConversationPeople people;
  people.participants = {p(A, "rux"), p(U, "ana"), p(U, "bob", ParticipantState::Left)};
  EXPECT_EQ(conversation_kind(people), MemberEntryKind::Direct);
  EXPECT_EQ(peer_key(people.participants, MemberEntryKind::Direct, "ana"), "agent:rux");
  people.participants = {p(U, "ana"), p(U, "bob"), p(A, "rux", ParticipantState::Removed)};
  EXPECT_EQ(peer_key(people.participants, MemberEntryKind::Direct, "ana"), "user:bob");
  EXPECT_EQ(peer_key(people.participants, MemberEntryKind::Direct, "bob"), "user:ana");
  people.participants.push_back(p(A, "x"));
  EXPECT_EQ(conversation_kind(people), MemberEntryKind::Group);
  EXPECT_EQ(peer_key(people.participants, MemberEntryKind::Group, "ana"), std::nullopt);
  people.visibility = VisibilityClass::Shared;
  EXPECT_EQ(conversation_kind(people), MemberEntryKind::Shared);
}

TEST(ParticipantKeys, SynthesizedPeople) {
  ConversationRecord c;
  c.id = "c1";
  c.organisation_id = "o1";
  c.user_id = "ana";
  c.workspace_id = "w1";
  auto people = synthesize_participants(c);
  ASSERT_EQ(people.size(), 2u);
  EXPECT_EQ(participant_key(people[0]), "user:ana");
  EXPECT_EQ(participant_key(people[1]), "agent:rux");
  c.agent_id = "helper";
  c.created_by = ActorRef{ActorKind::ServiceIdentity, "si1"};
  people = synthesize_participants(c);
  ASSERT_EQ(people.size(), 1u);
  EXPECT_EQ(participant_key(people[0]), "agent:helper");
}

TEST(DerivedIds, ChannelAndEventIds) {
  const auto a = default_channel_id("o1", "w1");
  EXPECT_EQ(a, default_channel_id("o1", "w1"));
  EXPECT_NE(a, default_channel_id("o1", "w2"));
  EXPECT_NE(a, updates_channel_id("o1", "w1"));
  EXPECT_EQ(a[14], '4');
  ChannelRecord ch;
  ch.organisation_id = "o1";
  ch.workspace_id = "w1";
  ch.id = a;
  EXPECT_TRUE(is_default_channel(ch));
  ch.id = updates_channel_id("o1", "w1");
  ch.name = "general";
  EXPECT_FALSE(is_default_channel(ch));

  const Timestamp t = Timestamp::from_unix_millis(1'700'000'000'123);
  const auto e1 = posted_event_id("c1", "m1", t);
  EXPECT_EQ(e1, posted_event_id("c1", "m1", t));
  EXPECT_NE(e1, posted_event_id("c1", "m2", t));
  EXPECT_EQ(e1.substr(0, 13), "018bcfe5-687b");  // 1700000000123 ms, big-endian, 48 bits
  EXPECT_EQ(e1[14], '7');
  EXPECT_LT(e1, posted_event_id("c1", "m0", t.plus_seconds(1)));  // later messages sort later
  EXPECT_EQ(posted_event_id("c1", "m1", Timestamp{-5, 0}).substr(0, 13), "00000000-0000");
  for (const auto& id : {a, e1})
    for (char ch2 : id) EXPECT_FALSE(std::isupper(static_cast<unsigned char>(ch2))) << id;
}

TEST(ReplyStatsAfterPost, AdvanceOnlyWhenExactlyOneBehind) {
  ChatMessage m;
  m.role = ChatRole::User;
  m.author = ActorRef{ActorKind::User, "ana"};
  ReplyStats at5;
  at5.through_seq = 5;
  at5.opened = true;
  at5.recent_authors.emplace();
  ReplyStats old_form = at5;
  old_form.recent_authors.reset();

  EXPECT_EQ(next_reply_stats(at5, 5, m), at5);  // counted already
  EXPECT_EQ(next_reply_stats(at5, 3, m), at5);
  EXPECT_EQ(next_reply_stats(at5, 7, m), std::nullopt);  // a gap
  EXPECT_EQ(next_reply_stats(old_form, 6, m), std::nullopt);
  EXPECT_EQ(next_reply_stats(std::nullopt, 1, m), std::nullopt);
  auto next = next_reply_stats(at5, 6, m);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->through_seq, 6);
  EXPECT_EQ(next->count, 1u);
  auto first = next_reply_stats(std::nullopt, 0, m);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->count, 0u);
  EXPECT_EQ(first->recent_authors, (std::vector<std::string>{"user:ana"}));
}

TEST(SaveParticipants, WritesSynthesizedPeopleAndTheirEntriesOnce) {
  ConversationSetup s;
  auto c = s.conversation("c1", "ana", "w1");
  ASSERT_TRUE(save_participants(s.state, c));
  ASSERT_TRUE(save_participants(s.state, c));
  EXPECT_EQ(s.participant_keys(c), (std::vector<std::string>{"agent:rux", "user:ana"}));
  auto entry = *s.state.stores.conversation_people->get_member_entry("o1", "w1", "ana", "c1");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->kind, MemberEntryKind::Direct);
  EXPECT_EQ(entry->peer_key, "agent:rux");

  // Outside a space there is nothing to keep.
  auto loose = s.conversation("c2", "ana", std::nullopt);
  ASSERT_TRUE(save_participants(s.state, loose));
  EXPECT_TRUE(s.participant_keys(loose).empty());
}

TEST(HandBack, TheBuiltinAssistantTakesOver) {
  ConversationSetup s;
  auto c = s.conversation("c1", "ana", "w1");
  s.put_participant(c, ParticipantType::User, "ana");
  s.put_participant(c, ParticipantType::Agent, "helper");
  s.put_participant(c, ParticipantType::Agent, "rux", ParticipantState::Removed);
  const auto before = s.outbox_rows();
  ASSERT_TRUE(hand_back_to_builtin_agent(s.state, c, "helper"));
  EXPECT_EQ(s.participant_keys(c), (std::vector<std::string>{"agent:helper/removed", "agent:rux", "user:ana"}));
  EXPECT_EQ(s.outbox_rows() - before, 2);
  // Again: nothing left to change.
  ASSERT_TRUE(hand_back_to_builtin_agent(s.state, c, "helper"));
  EXPECT_EQ(s.outbox_rows() - before, 2);

  // Synthesized people are left as they are.
  auto legacy = s.conversation("c2", "ana", "w1");
  ASSERT_TRUE(hand_back_to_builtin_agent(s.state, legacy, "helper"));
  EXPECT_TRUE(s.participant_keys(legacy).empty());
}

}  // namespace
}  // namespace rux
