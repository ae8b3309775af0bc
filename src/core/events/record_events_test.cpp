#include "core/events/record_events.hpp"

#include <gtest/gtest.h>

#include "proto/event_envelope.hpp"
#include "proto/event_messages.hpp"
#include "records/access_grant.hpp"
#include "records/channel_records.hpp"
#include "records/workspace_member_record.hpp"

namespace rux {
namespace {

using events::EventEnvelope;

struct Fixture {
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  events::EventStamper stamper{clock, std::make_shared<UuidV7Generator>(clock, std::make_shared<SeededRandom>(5))};
};

EventEnvelope decoded(const OutboxEvent& event) {
  auto envelope = EventEnvelope::decode(event.payload);
  EXPECT_TRUE(envelope.has_value());
  return envelope ? std::move(*envelope) : EventEnvelope{};
}

TEST(RecordEvents, WorkspaceMemberAdded) {
  Fixture f;
  WorkspaceMemberRecord member;
  member.organisation_id = "o1";
  member.workspace_id = "w1";
  member.user_id = "u2";
  member.workspace_role = WorkspaceRole::Editor;
  member.joined_via = JoinedVia::AutoJoin;

  // Single sign-on adds members with nobody acting.
  const OutboxEvent event = workspace_member_added_event(f.stamper, std::nullopt, member);
  EXPECT_EQ(event.subject, "rux.events.v1.workspace_member.added");
  EXPECT_EQ(event.organisation_id, "o1");
  const EventEnvelope e = decoded(event);
  EXPECT_EQ(e.organisation_id, "o1");
  EXPECT_EQ(e.workspace_id, "w1");
  EXPECT_EQ(e.actor_user_id, "");
  EXPECT_EQ(e.conversation_id, "");
  ASSERT_NE(e.payload.get<events::WorkspaceMemberAdded>(), nullptr);
  EXPECT_EQ(*e.payload.get<events::WorkspaceMemberAdded>(),
            (events::WorkspaceMemberAdded{.user_id = "u2", .workspace_role = "editor", .joined_via = "auto_join"}));

  EXPECT_EQ(decoded(workspace_member_added_event(f.stamper, "u1", member)).actor_user_id, "u1");
}

TEST(RecordEvents, AccessGrantChanged) {
  Fixture f;
  struct Case {
    std::string_view name;
    std::string target;
    std::string_view actor, role, previous_role;
    std::string_view want_space, want_actor;
  };
  const Case cases[] = {
      {"created on the organisation", "organisation", "u1", "admin", "", "", "u1"},
      {"removed from a space", "w7", "u1", "", "editor", "w7", "u1"},
      {"case matters", "Organisation", "u1", "viewer", "editor", "Organisation", "u1"},
      {"empty actor is none", "w7", "", "viewer", "", "w7", ""},
  };
  for (const Case& c : cases) {
    const AccessGrant grant{"o1", "u2", c.target, "scim", "ignored"};
    const OutboxEvent event = access_grant_changed_event(f.stamper, c.actor, grant, c.role, c.previous_role);
    EXPECT_EQ(event.subject, "rux.events.v1.access_grant.changed") << c.name;
    const EventEnvelope e = decoded(event);
    EXPECT_EQ(e.workspace_id, c.want_space) << c.name;
    EXPECT_EQ(e.actor_user_id, c.want_actor) << c.name;
    EXPECT_EQ(e.actor_type, c.want_actor.empty() ? 4 : 1) << c.name;  // system, or the user
    ASSERT_NE(e.payload.get<events::AccessGrantChanged>(), nullptr) << c.name;
    EXPECT_EQ(*e.payload.get<events::AccessGrantChanged>(),
              (events::AccessGrantChanged{.user_id = "u2", .target = c.target, .source = "scim",
                                          .role = std::string(c.role), .previous_role = std::string(c.previous_role)}))
        << c.name;
  }
}

TEST(RecordEvents, MessageDeleted) {
  Fixture f;
  const ConversationEventScope in_space{"c1", "o1", "w1", "ch1"};
  const EventEnvelope e = decoded(message_deleted_event(f.stamper, "u1", in_space, "m1"));
  EXPECT_EQ(e.workspace_id, "w1");
  EXPECT_EQ(e.conversation_id, "c1");
  EXPECT_EQ(e.actor_user_id, "u1");
  ASSERT_NE(e.payload.get<events::ConversationMessageDeleted>(), nullptr);
  EXPECT_EQ(*e.payload.get<events::ConversationMessageDeleted>(),
            (events::ConversationMessageDeleted{.conversation_id = "c1", .message_id = "m1", .by = "u1",
                                                .channel_id = "ch1"}));

  // Without a space or a channel.
  const ConversationEventScope direct{"c2", "o1", std::nullopt, std::nullopt};
  const OutboxEvent event = message_deleted_event(f.stamper, "u1", direct, "m2");
  EXPECT_EQ(event.subject, "rux.events.v1.conversation.message_deleted");
  const EventEnvelope d = decoded(event);
  EXPECT_EQ(d.workspace_id, "");
  EXPECT_EQ(d.conversation_id, "c2");
  EXPECT_EQ(d.payload.get<events::ConversationMessageDeleted>()->channel_id, "");
}

TEST(RecordEvents, ChannelMembers) {
  Fixture f;
  ChannelRecord channel;
  channel.organisation_id = "o1";
  channel.workspace_id = "w1";
  channel.id = "ch1";
  const OutboxEvent added = channel_member_added_event(f.stamper, "u1", channel, "u2", "invite");
  EXPECT_EQ(added.subject, "rux.events.v1.channel.member_added");
  const EventEnvelope a = decoded(added);
  EXPECT_EQ(a.workspace_id, "w1");
  EXPECT_EQ(a.actor_user_id, "u1");
  ASSERT_NE(a.payload.get<events::ChannelMemberAdded>(), nullptr);
  EXPECT_EQ(*a.payload.get<events::ChannelMemberAdded>(),
            (events::ChannelMemberAdded{.channel_id = "ch1", .user_id = "u2", .by = "u1", .source = "invite"}));

  // A member taken out by the system names nobody.
  const OutboxEvent removed = channel_member_removed_event(f.stamper, std::nullopt, channel, "u2", "sweep");
  EXPECT_EQ(removed.subject, "rux.events.v1.channel.member_removed");
  const EventEnvelope r = decoded(removed);
  EXPECT_EQ(r.actor_user_id, "");
  EXPECT_EQ(*r.payload.get<events::ChannelMemberRemoved>(),
            (events::ChannelMemberRemoved{.channel_id = "ch1", .user_id = "u2", .by = "", .source = "sweep"}));
}

TEST(RecordEvents, OneOrganisationOneShard) {
  Fixture f;
  WorkspaceMemberRecord member;
  member.organisation_id = "abc";  // SHA-256("abc") = ba 78 ...: shard 8
  member.workspace_id = "w1";
  const AccessGrant grant{"abc", "u", "organisation", "manual", "admin"};
  const std::int32_t shards[] = {
      workspace_member_added_event(f.stamper, std::nullopt, member).shard,
      access_grant_changed_event(f.stamper, "u1", grant, "admin", "").shard,
      message_deleted_event(f.stamper, "u1", {"c", "abc", std::nullopt, std::nullopt}, "m").shard,
  };
  for (std::int32_t shard : shards) EXPECT_EQ(shard, 8);
}

}  // namespace
}  // namespace rux
