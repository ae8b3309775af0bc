// The generated tables against what the schema promises: 257 members over 228 message
// types, event type names as the table gives them, factories that select their member.
#include "proto/descriptor.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "proto/event_envelope.hpp"
#include "proto/event_messages.hpp"

namespace rux::events {
namespace {

TEST(DescriptorTest, MembersAndMessageTypesAreCounted) {
  const auto members = payload_member_descriptors();
  ASSERT_EQ(members.size(), 257u);
  std::set<std::uint16_t> types;
  std::set<std::string_view> names;
  std::uint32_t previous = 0;
  const std::regex type_name("[a-z][a-z0-9_]*\\.[a-z][a-z0-9_]*");
  for (std::size_t i = 0; i < members.size(); ++i) {
    const auto& m = members[i];
    SCOPED_TRACE(m.name);
    // Member index order is ascending field order, within 10 to 473, never 19.
    EXPECT_GT(m.field_number, previous);
    previous = m.field_number;
    EXPECT_NE(m.field_number, 19u);
    EXPECT_EQ(payload_member_for_field(m.field_number), static_cast<PayloadMember>(i));
    EXPECT_TRUE(std::regex_match(std::string(m.event_type_name), type_name));
    EXPECT_TRUE(names.insert(m.event_type_name).second);
    types.insert(m.message_type);
  }
  EXPECT_EQ(members.front().field_number, 10u);
  EXPECT_EQ(members.back().field_number, 473u);
  EXPECT_EQ(types.size(), 228u);
  EXPECT_EQ(kPayloadMessageTypeCount, 228u);
  // The payload types, the two nested types, Timestamp and the envelope.
  EXPECT_EQ(message_descriptors().size(), 232u);
  for (std::uint32_t n : {0u, 9u, 13u, 19u, 474u, 1000u}) EXPECT_FALSE(payload_member_for_field(n)) << n;
}

TEST(DescriptorTest, EventTypeNamesComeFromTheTable) {
  struct Case {
    Payload payload;
    std::uint32_t field;
    std::string_view name;
    std::size_t index;
  };
  const Case cases[] = {
      {Payload::organisation_created({}), 10, "organisation.created", 0},
      {Payload::user_password_reset_requested({}), 30, "user.password_reset_requested", 11},
      {Payload::billing_account_seats_changed({}), 122, "billing_account.seats_changed", 58},
      {Payload::workspace_agent_imported({}), 142, "workspace_agent.imported", 75},
      {Payload::ask_reminded({}), 267, "ask.reminded", 167},
      {Payload::notification_read({}), 415, "notification.read", 218},
      {Payload::record_updated({}), 454, "record.updated", 240},
      {Payload::chat_teams_app_removed({}), 473, "chat.teams_app_removed", 256},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.payload.field_number(), c.field);
    EXPECT_EQ(c.payload.event_type_name(), c.name);
    EXPECT_EQ(static_cast<std::size_t>(c.payload.member()), c.index);
  }
  EXPECT_EQ(event_type_name(PayloadMember::kUsageRecorded), "usage.recorded");
}

TEST(DescriptorTest, SharedTypesServeSeveralMembers) {
  std::map<std::string_view, int> members_of;
  for (const auto& m : payload_member_descriptors()) ++members_of[message_descriptor(m.message_type).name];
  EXPECT_EQ(members_of["AgentAskChange"], 7);
  EXPECT_EQ(members_of["AgentApproval"], 2);
  EXPECT_EQ(members_of["ModelCredentialChange"], 3);
  EXPECT_EQ(members_of["SandboxEnvironmentChange"], 3);
  EXPECT_EQ(members_of["SandboxBuildChange"], 3);
  EXPECT_EQ(members_of["WorkspaceConnectionChange"], 5);
  EXPECT_EQ(members_of["GithubWebhookChange"], 2);
  EXPECT_EQ(members_of["CollectionChange"], 5);
  EXPECT_EQ(members_of["RecordChange"], 3);
  EXPECT_EQ(members_of["RecordSourceChange"], 6);
  int shared = 0;
  for (const auto& [name, count] : members_of) shared += count > 1;
  EXPECT_EQ(shared, 10);
}

TEST(DescriptorTest, DefaultOfEveryMemberIsItsKeyAndZeroLength) {
  for (std::size_t i = 0; i < kPayloadMemberCount; ++i) {
    const auto member = static_cast<PayloadMember>(i);
    EventEnvelope e;
    e.payload = Payload::default_of(member);
    const auto bytes = e.encode_to_vec();
    SCOPED_TRACE(e.payload.event_type_name());
    // The key (one byte for fields 10 to 12, two above 15) and the length 0.
    ASSERT_EQ(bytes.size(), e.payload.field_number() < 16 ? 2u : 3u);
    EXPECT_EQ(bytes.back(), 0);
    auto decoded = EventEnvelope::decode(bytes);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->payload.member(), member);
  }
}

}  // namespace
}  // namespace rux::events
