#include "core/events/revocation_targets.hpp"

#include <gtest/gtest.h>

#include "core/events/build_event.hpp"
#include "proto/event_messages.hpp"

namespace rux {
namespace {

using Kind = RevocationTarget::Kind;

struct Fixture {
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Timestamp{1'800'000'000, 250'000'000});
  events::EventStamper stamper{clock, std::make_shared<UuidV7Generator>(clock, std::make_shared<SeededRandom>(3))};
  std::optional<Revocation> of(events::Payload payload) {
    const OutboxEvent event = events::build_event(stamper, std::nullopt, "o1", "w1", std::move(payload));
    return revocation_targets(event.payload);
  }
};

TEST(RevocationTargets, EventsThatEndGrantsAndThoseThatDoNot) {
  Fixture f;
  using P = events::Payload;
  struct Case {
    const char* name;
    P payload;
    std::vector<RevocationTarget> targets;  // empty: no revocation
  };
  const std::vector<Case> cases{
      {"a deactivated person", P::user_deactivated({.user_id = "u2"}),
       {{Kind::User, "u2", ""}, {Kind::OrganisationScope, "o1", ""}}},
      {"an archived space", P::workspace_archived({}), {{Kind::Space, "w1", ""}}},
      {"a member removed", P::workspace_member_removed({.user_id = "u2", .left_themselves = true}),
       {{Kind::SpaceMember, "w1", "u2"}, {Kind::SpaceScope, "w1", ""}}},
      {"a person leaving a conversation",
       P::conversation_participant_left({.conversation_id = "c1", .participant_key = "user:u2"}),
       {{Kind::ConversationParticipant, "c1", "u2"}}},
      {"an agent removed from one", P::conversation_participant_removed({.conversation_id = "c1",
                                                                         .participant_key = "agent:helper",
                                                                         .by = "u1"}),
       {}},
      {"an archived channel", P::channel_archived({.channel_id = "ch", .archived = true, .by = "u1"}),
       {{Kind::Channel, "ch", ""}}},
      {"a channel brought back", P::channel_archived({.channel_id = "ch", .archived = false, .by = "u1"}), {}},
      {"a channel member removed",
       P::channel_member_removed({.channel_id = "ch", .user_id = "u2", .by = "u1", .source = "x"}),
       {{Kind::ChannelMember, "ch", "u2"}}},
      {"a stopped instance", P::app_instance_stopped({.instance_id = "i1", .app_id = "a", .reason = "r"}),
       {{Kind::AppInstance, "i1", ""}}},
      {"a paused link", P::share_link_paused({.link_id = "l1", .reason = "r"}), {{Kind::ShareLink, "l1", ""}}},
      {"a new conversation", P::conversation_created({}), {}},
  };
  for (const auto& c : cases) {
    const auto revoked = f.of(c.payload);
    if (c.targets.empty()) {
      EXPECT_EQ(revoked, std::nullopt) << c.name;
      continue;
    }
    ASSERT_TRUE(revoked) << c.name;
    EXPECT_EQ(revoked->targets, c.targets) << c.name;
    EXPECT_EQ(revoked->cutoff, (Timestamp{1'800'000'010, 250'000'000})) << c.name;
  }
  const std::vector<std::uint8_t> garbage{0xff, 0x01, 0x02};
  EXPECT_EQ(revocation_targets(garbage), std::nullopt);
}

}  // namespace
}  // namespace rux
