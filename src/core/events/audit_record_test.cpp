#include "core/events/audit_record.hpp"

#include <gtest/gtest.h>

#include "proto/event_envelope.hpp"
#include "proto/event_messages.hpp"

namespace rux::events {
namespace {

const rux::Timestamp kNow{1'900'000'000, 7};

struct Envelope {
  Payload payload;
  std::string workspace_id = "s1";
  std::int32_t actor_type = kActorNamedUser;
  std::string actor_user_id = "u-actor";
  std::string conversation_id = "";
  std::optional<Timestamp> occurred_at = Timestamp{1'800'000'000, 5};
};

OutboxEvent event_of(Envelope in) {
  EventEnvelope e;
  e.id = "ev-1";
  e.organisation_id = "o1";
  e.occurred_at = in.occurred_at;
  e.actor_type = in.actor_type;
  e.actor_user_id = in.actor_user_id;
  e.workspace_id = in.workspace_id;
  e.conversation_id = in.conversation_id;
  e.payload = std::move(in.payload);
  OutboxEvent out;
  out.id = e.id;
  out.organisation_id = e.organisation_id;
  out.subject = "rux.events.v1." + std::string(e.payload.event_type_name());
  out.payload = e.encode_to_vec();
  return out;
}

TEST(AuditRecordOf, TakesTheTargetThatTheKindOfEventNames) {
  struct Case {
    const char* name;
    Payload payload;
    std::optional<std::pair<std::string, std::string>> target;  // none: no entry
  };
  Case cases[] = {
      {"self-join: the member", Payload::workspace_member_self_joined({.user_id = "u7", .workspace_role = "viewer",
                                                                       .reason = "audit"}),
       std::pair{"user", "u7"}},
      {"archived: the envelope's space", Payload::workspace_archived({}), std::pair{"workspace", "s1"}},
      {"routine kind: none", Payload::user_created({.user_id = "u7", .email = "", .display_name = "", .role = "",
                                                   .status = ""}),
       std::nullopt},
      {"second text field", Payload::api_key_created({.api_key_id = "k1", .service_identity_id = "si1",
                                                      .scopes = {}, .expires_at = std::nullopt}),
       std::pair{"api_key", "si1"}},
      {"open-with of the space", Payload::workspace_open_with_changed({.scope = "workspace", .extension = ".md",
                                                                       .app_id = "a", .source_workspace_id = ""}),
       std::pair{"workspace", "s1"}},
      {"open-with of a person: none", Payload::workspace_open_with_changed({.scope = "user", .extension = ".md",
                                                                            .app_id = "a", .source_workspace_id = ""}),
       std::nullopt},
      {"mute: second, colon, first", Payload::ask_mute_changed({.agent_id = "ag", .user_id = "u2", .muted = true}),
       std::pair{"agent_mute", "u2:ag"}},
      {"written folder", Payload::workspace_connection_file_written({.target_workspace_id = "s2",
                                                                     .origin_workspace_id = "s1", .entry_id = "f9",
                                                                     .entry_kind = "folder", .operation = "create",
                                                                     .version = 0}),
       std::pair{"folder", "f9"}},
      {"connector entry without id: none", Payload::connector_entry_changed({.mount_id = "m", .entry_id = "",
                                                                             .operation = "update",
                                                                             .content_tag = ""}),
       std::nullopt},
      {"no event: none", Payload{}, std::nullopt},
  };
  for (auto& c : cases) {
    auto record = audit_record_of(event_of({.payload = std::move(c.payload)}), 86'400, kNow);
    ASSERT_EQ(record.has_value(), c.target.has_value()) << c.name;
    if (!record) continue;
    EXPECT_EQ(std::pair(record->target_type, record->target_id), *c.target) << c.name;
  }
  EXPECT_TRUE(unknown_audited_kinds().empty());
}

TEST(AuditRecordOf, CopiesTheEnvelopeAndLeavesOutWhatItLacks) {
  const auto event = event_of({.payload = Payload::workspace_member_self_joined({.user_id = "u7",
                                                                                 .workspace_role = "admin",
                                                                                 .reason = ""}),
                               .conversation_id = "c1"});
  const auto record = audit_record_of(event, 90 * 86'400, kNow);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->organisation_id, "o1");
  EXPECT_EQ(record->event_id, "ev-1");
  EXPECT_EQ(record->subject, "rux.events.v1.workspace_member.self_joined");
  EXPECT_EQ(record->occurred_at, (rux::Timestamp{1'800'000'000, 5}));
  EXPECT_EQ(record->actor_type, "user");
  EXPECT_EQ(record->actor_user_id, "u-actor");
  EXPECT_EQ(record->workspace_id, "s1");
  EXPECT_EQ(record->conversation_id, "c1");
  EXPECT_EQ(record->envelope, event.payload);
  EXPECT_EQ(record->retention, (StoredDuration{.secs = 90 * 86'400, .nanos = 0}));

  // An unknown actor number, empty ids and a time that can't be represented.
  const auto bare = audit_record_of(event_of({.payload = Payload::workspace_archived({}), .workspace_id = "",
                                              .actor_type = 9, .actor_user_id = "",
                                              .occurred_at = Timestamp{5, -1}}),
                                    86'400, kNow);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->actor_type, "unspecified");
  EXPECT_EQ(bare->actor_user_id, std::nullopt);
  EXPECT_EQ(bare->workspace_id, std::nullopt);
  EXPECT_EQ(bare->conversation_id, std::nullopt);
  EXPECT_EQ(bare->occurred_at, kNow);

  OutboxEvent garbage = event;
  garbage.payload = {0xff, 0xff, 0xff};
  EXPECT_EQ(audit_record_of(garbage, 86'400, kNow), std::nullopt);
}

}  // namespace
}  // namespace rux::events
