// The wire form of envelopes and event messages: exact bytes for hand-checked cases
// from every group of events, what decoding merges, skips and refuses, and the nesting
// budget.
#include "proto/event_envelope.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "proto/event_messages.hpp"
#include "proto/testing/event_bytes.hpp"

namespace rux::events {
namespace {

using testing::bytes;
using testing::bytes_of;
using testing::concat;
using testing::hex;
using testing::only;

struct ByteCase {
  const char* name;
  std::function<EventEnvelope()> make;
  const char* wire;
};

// Each case encodes to exactly `wire`, and `wire` decodes back to an equal envelope.
const ByteCase kByteCases[] = {
    // The envelope itself.
    {"default envelope", [] { return EventEnvelope{}; }, ""},
    {"actor_type -1 takes ten bytes",
     [] {
       EventEnvelope e;
       e.actor_type = -1;
       return e;
     },
     "28 FF FF FF FF FF FF FF FF FF 01"},
    {"occurred_at at the epoch is present and empty",
     [] {
       EventEnvelope e;
       e.occurred_at = Timestamp{};
       return e;
     },
     "12 00"},
    {"every envelope field, payload before field 19",
     [] {
       EventEnvelope e;
       e.id = "e";
       e.occurred_at = Timestamp{1, 2};
       e.actor_user_id = "u";
       e.organisation_id = "o";
       e.actor_type = 6;
       e.agent_id = "g";
       e.api_key_id = "k";
       e.workspace_id = "w";
       e.conversation_id = "c";
       e.payload = Payload::workspace_archived({});
       e.request_id = "r";
       e.workflow_run_id = "f";
       e.app_instance_id = "a";
       e.share_link_id = "s";
       return e;
     },
     "0A 01 65  12 04 08 01 10 02  1A 01 75  22 01 6F  28 06  32 01 67  3A 01 6B  42 01 77  4A 01 63"
     "  A2 03 00  9A 01 01 72  C2 3E 01 66  CA 3E 01 61  D2 3E 01 73"},

    // Organisation, user and sign-in.
    {"user.deactivated with defaults is still the member", [] { return only(Payload::user_deactivated({})); },
     "B2 01 00"},
    {"login_config.updated writes fields 1, 2, 5, 5, 8",
     [] {
       return only(Payload::login_config_updated({.organisation_id = "o1",
                                                  .password_enabled = true,
                                                  .identity_provider_ids = {"p1", "p2"},
                                                  .mfa_required = true}));
     },
     "62 10  0A 02 6F 31  10 01  2A 02 70 31  2A 02 70 32  40 01"},
    {"an empty element of a repeated string is written",
     [] { return only(Payload::user_updated({.changed_fields = {"role", ""}})); },
     "AA 01 08  12 04 72 6F 6C 65  12 00"},
    {"user.password_reset_requested without requested_by",
     [] { return only(Payload::user_password_reset_requested({.user_id = "u1"})); }, "F2 01 04 0A 02 75 31"},
    {"email.requested names its template",
     [] { return only(Payload::email_requested({.email_id = "m", .template_ = "t"})); }, "C2 02 06 0A 01 6D 12 01 74"},

    // Administration.
    {"api_key.created without expiry", [] { return only(Payload::api_key_created({.api_key_id = "k"})); },
     "D2 09 03 0A 01 6B"},
    {"api_key.created expiring at the epoch",
     [] { return only(Payload::api_key_created({.api_key_id = "k", .expires_at = Timestamp{}})); },
     "D2 09 05 0A 01 6B 22 00"},
    {"scim.settings_changed with both switches off", [] { return only(Payload::scim_settings_changed({})); },
     "82 0A 00"},
    {"scim.group_members_changed with only removed users",
     [] { return only(Payload::scim_group_members_changed({.group_id = "g", .removed_user_ids = {"u"}})); },
     "BA 0A 06 0A 01 67 1A 01 75"},

    // Spaces, members, folders, files and exports.
    {"workspace.archived", [] { return only(Payload::workspace_archived({})); }, "A2 03 00"},
    {"workspace.unarchived", [] { return only(Payload::workspace_unarchived({})); }, "AA 03 00"},
    {"workspace.purged", [] { return only(Payload::workspace_purged({})); }, "C2 03 00"},
    {"workspace.deleted without purge_after", [] { return only(Payload::workspace_deleted({})); }, "B2 03 00"},
    {"workspace.deleted with purge_after at the epoch",
     [] { return only(Payload::workspace_deleted({.purge_after = Timestamp{}})); }, "B2 03 02 0A 00"},
    {"file.version_created with a negative version",
     [] { return only(Payload::file_version_created({.version = -1})); },
     "8A 05 0B 18 FF FF FF FF FF FF FF FF FF 01"},

    // Space connections, collections and records.
    {"workspace_connection.requested", [] { return only(Payload::workspace_connection_requested({.state = "x"})); },
     "C2 1A 03 2A 01 78"},
    {"workspace_connection.removed: same body, another key",
     [] { return only(Payload::workspace_connection_removed({.state = "x"})); }, "E2 1A 03 2A 01 78"},
    {"record.created with one empty enums entry",
     [] { return only(Payload::record_created({.enums = {RecordEnumValue{}}})); }, "AA 1C 02 2A 00"},
    {"record_source.added with repository_count 3 and no item_count",
     [] { return only(Payload::record_source_added({.repository_count = 3})); }, "CA 1C 02 48 03"},

    // Conversation lifecycle and queue.
    {"conversation.queue_resumed", [] { return only(Payload::conversation_queue_resumed({.conversation_id = "abc"})); },
     "BA 0E 05 0A 03 61 62 63"},
    {"conversation.queue_resumed with defaults", [] { return only(Payload::conversation_queue_resumed({})); },
     "BA 0E 00"},
    {"conversation.deleted with a message count",
     [] { return only(Payload::conversation_deleted({.conversation_id = "c1", .message_count = 3})); },
     "82 07 06 0A 02 63 31 10 03"},
    {"conversation.deleted with no messages",
     [] { return only(Payload::conversation_deleted({.conversation_id = "c1"})); }, "82 07 04 0A 02 63 31"},
    {"conversation.updated with an empty element",
     [] { return only(Payload::conversation_updated({.changed_fields = {"title", ""}})); },
     "FA 06 09 12 05 74 69 74 6C 65 12 00"},

    // Conversation participants, messages and settings.
    {"user.profile_updated",
     [] { return only(Payload::user_profile_updated({.user_id = "u1", .changed_fields = {"notifications"}})); },
     "AA 0F 13 0A 02 75 31 12 0D 6E 6F 74 69 66 69 63 61 74 69 6F 6E 73"},
    {"conversation.reaction_changed added",
     [] { return only(Payload::conversation_reaction_changed({.added = true})); }, "82 0F 02 28 01"},

    // Flows.
    {"workflow.unblocked with defaults", [] { return only(Payload::workflow_unblocked({})); }, "F2 14 00"},
    {"workflow.checked: a uint32 count never sign-extends",
     [] { return only(Payload::workflow_checked({.error_count = 0xFFFF'FFFFu})); }, "D2 14 06 20 FF FF FF FF 0F"},

    // Connections, flow state and inbound e-mail.
    {"connection.value_deleted with defaults", [] { return only(Payload::connection_value_deleted({})); }, "9A 17 00"},
    {"workflow.state_cleared with defaults", [] { return only(Payload::workflow_state_cleared({})); }, "AA 1A 00"},
    {"connection.used: the largest uint64 takes ten bytes",
     [] { return only(Payload::connection_used({.bytes_sent = ~std::uint64_t{0}})); },
     "B2 17 0B 28 FF FF FF FF FF FF FF FF FF 01"},

    // Share links, connectors and AI settings.
    {"share_link.settings_changed with defaults", [] { return only(Payload::share_link_settings_changed({})); },
     "92 0C 00"},
    {"ai_settings.changed keeps an empty provider between two",
     [] { return only(Payload::ai_settings_changed({.providers = {"a", "", "b"}})); },
     "E2 0D 08 1A 01 61 1A 00 1A 01 62"},

    // Code runs and sandboxes.
    {"sandbox_session.files_saved with one empty file",
     [] { return only(Payload::sandbox_session_files_saved({.files = {SandboxFileChange{}}})); }, "C2 08 02 22 00"},
    {"sandbox_environment.updated", [] { return only(Payload::sandbox_environment_updated({})); }, "D2 19 00"},
    {"code_run.requested with fired_at at the epoch",
     [] { return only(Payload::code_run_requested({.fired_at = Timestamp{}})); }, "92 08 02 52 00"},

    // Chat platforms.
    {"chat.channel_updated with defaults", [] { return only(Payload::chat_channel_updated({})); }, "92 0E 00"},
    {"chat.placeholder_moved writes messages before conversation_id",
     [] { return only(Payload::chat_placeholder_moved({.messages = 2, .conversation_id = "c"})); },
     "B2 1D 05 28 02 32 01 63"},

    // Channels, asks and model credentials.
    {"ask.drafted", [] { return only(Payload::ask_drafted({.ask_id = "a"})); }, "F2 0F 03 0A 01 61"},
    {"ask.reminded: same body, another key", [] { return only(Payload::ask_reminded({.ask_id = "a"})); },
     "DA 10 03 0A 01 61"},
    {"ask.mute_changed with defaults", [] { return only(Payload::ask_mute_changed({})); }, "B2 10 00"},

    // Triggers.
    {"trigger.delivered with response status 202",
     [] { return only(Payload::trigger_delivered({.response_status = 202})); }, "AA 13 03 28 CA 01"},
    {"trigger.paused with negative consecutive failures",
     [] { return only(Payload::trigger_paused({.consecutive_failures = -1})); },
     "F2 12 0B 18 FF FF FF FF FF FF FF FF FF 01"},
    {"trigger.resumed with defaults", [] { return only(Payload::trigger_resumed({})); }, "FA 12 00"},

    // Apps, notifications and file text.
    {"notification.read: ids in list order before field 2",
     [] { return only(Payload::notification_read({.notification_ids = {"n1", "n2", "n3"}, .user_id = "u"})); },
     "FA 19 0F 0A 02 6E 31 0A 02 6E 32 0A 02 6E 33 12 01 75"},
    {"app.logs_read with defaults", [] { return only(Payload::app_logs_read({})); }, "92 19 00"},

    // Billing and usage.
    {"spending_limit.changed to 50 credits",
     [] { return only(Payload::spending_limit_changed({.limit_ucr = 50'000'000})); }, "E2 07 05 08 80 E1 EB 17"},
    {"usage.recorded with negative credits",
     [] { return only(Payload::usage_recorded({.credits_ucr = -1})); },
     "C2 07 0C 88 01 FF FF FF FF FF FF FF FF FF 01"},
};

TEST(EventEnvelopeTest, EncodesAndDecodesByteCases) {
  for (const auto& c : kByteCases) {
    SCOPED_TRACE(c.name);
    const EventEnvelope envelope = c.make();
    const auto encoded = envelope.encode_to_vec();
    EXPECT_EQ(hex(encoded), hex(bytes(c.wire)));
    EXPECT_EQ(envelope.encoded_len(), encoded.size());
    EXPECT_EQ(encoded.capacity(), encoded.size());
    auto decoded = EventEnvelope::decode(encoded);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().text();
    EXPECT_EQ(*decoded, envelope);
  }
}

TEST(EventEnvelopeTest, ZeroBytesDecodeToTheDefaultEnvelope) {
  auto decoded = EventEnvelope::decode({});
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, EventEnvelope{});
  EXPECT_FALSE(decoded->occurred_at.has_value());
  EXPECT_FALSE(decoded->payload.has_value());
}

TEST(EventEnvelopeTest, MembersOfOneTypeAreDifferentEvents) {
  auto decoded = EventEnvelope::decode(bytes("AA 1C 03 0A 01 63"));  // field 453
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->payload.member(), PayloadMember::kRecordCreated);
  EXPECT_EQ(decoded->payload.event_type_name(), "record.created");
  decoded = EventEnvelope::decode(bytes("B2 1C 03 0A 01 63"));  // field 454
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->payload.member(), PayloadMember::kRecordUpdated);
  EXPECT_EQ(decoded->payload.event_type_name(), "record.updated");
  EXPECT_EQ(decoded->payload.get<RecordChange>()->collection_id, "c");
  EXPECT_EQ(decoded->payload.get<UserCreated>(), nullptr);
}

struct DecodeCase {
  const char* name;
  std::vector<std::uint8_t> input;
  std::function<EventEnvelope()> expected;
};

EventEnvelope envelope_with(std::function<void(EventEnvelope&)> set) {
  EventEnvelope e;
  set(e);
  return e;
}

// Inputs that no encoder of ours writes, and what they decode to.
TEST(EventEnvelopeTest, DecodesMergesAndSkips) {
  const DecodeCase cases[] = {
      {"fields 13 and 2000 are skipped", bytes("6A 01 78  A2 03 00  80 7D 05"),
       [] { return only(Payload::workspace_archived({})); }},
      {"field 19 before the payload", bytes("9A 01 01 72  A2 03 00"),
       [] {
         return envelope_with([](EventEnvelope& e) {
           e.request_id = "r";
           e.payload = Payload::workspace_archived({});
         });
       }},
      {"member 424 then 425 decodes as the second alone", bytes("C2 1A 03 0A 01 61  CA 1A 03 12 01 62"),
       [] { return only(Payload::workspace_connection_approved({.to_workspace_id = "b"})); }},
      {"member 424 twice merges: strings replaced, the rest kept",
       bytes("C2 1A 06 0A 01 61 2A 01 78  C2 1A 03 0A 01 62"),
       [] { return only(Payload::workspace_connection_requested({.from_workspace_id = "b", .state = "x"})); }},
      {"a merged member appends to its lists", bytes("BA 0A 03 12 01 61  BA 0A 03 12 01 62"),
       [] { return only(Payload::scim_group_members_changed({.added_user_ids = {"a", "b"}})); }},
      {"fields of a member out of number order", bytes("C2 07 09  AA 01 00  0A 01 75  88 01 05"),
       [] { return only(Payload::usage_recorded({.usage_id = "u", .credits_ucr = 5, .occurred_at = Timestamp{}})); }},
      {"list entries around another field", bytes("FA 19 09 0A 01 61 12 01 75 0A 01 62"),
       [] { return only(Payload::notification_read({.notification_ids = {"a", "b"}, .user_id = "u"})); }},
      {"an empty message skips what it meets", bytes("A2 03 05 08 01 12 01 61"),
       [] { return only(Payload::workspace_archived({})); }},
      {"an undeclared field inside a message", bytes("62 07 0A 01 6F 48 01 10 01"),
       [] { return only(Payload::login_config_updated({.organisation_id = "o", .password_enabled = true})); }},
      {"a skipped group", bytes("6B 08 01 12 01 61 6C  A2 03 00"), [] { return only(Payload::workspace_archived({})); }},
      {"occurred_at twice merges", bytes("12 02 08 05  12 02 10 07"),
       [] { return envelope_with([](EventEnvelope& e) { e.occurred_at = Timestamp{5, 7}; }); }},
      {"actor_type keeps the low 32 bits", bytes("28 80 80 80 80 10"), [] { return EventEnvelope{}; }},
      {"actor_type of 2^32 - 1 is -1", bytes("28 FF FF FF FF 0F"),
       [] { return envelope_with([](EventEnvelope& e) { e.actor_type = -1; }); }},
      {"a uint32 written wider keeps its low 32 bits", bytes("D2 14 06 20 81 80 80 80 10"),
       [] { return only(Payload::workflow_checked({.error_count = 1})); }},
      {"any bool but 0 is true", bytes("8A 0C 02 10 05"),
       [] { return only(Payload::share_link_unlock_failed({.locked_out = true})); }},
      {"a later string replaces an earlier one", bytes("0A 01 61 0A 01 62"),
       [] { return envelope_with([](EventEnvelope& e) { e.id = "b"; }); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = EventEnvelope::decode(c.input);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().text();
    EXPECT_EQ(*decoded, c.expected());
    // What was skipped is not kept: encoding again writes the known fields alone.
    EXPECT_EQ(hex(decoded->encode_to_vec()), hex(c.expected().encode_to_vec()));
  }
}

struct FailureCase {
  const char* name;
  std::vector<std::uint8_t> input;
  DecodeErrorKind kind;
  std::vector<std::pair<std::string_view, std::string_view>> path;
};

TEST(EventEnvelopeTest, RefusesBadBytesNamingWhere) {
  using K = DecodeErrorKind;
  const FailureCase cases[] = {
      {"UserCreated.email not UTF-8", bytes("A2 01 03 12 01 FF"), K::kInvalidString,
       {{"UserCreated", "email"}, {"EventEnvelope", "payload"}}},
      {"UserCreated.email as a varint", bytes("A2 01 02 10 01"), K::kWrongWireType,
       {{"UserCreated", "email"}, {"EventEnvelope", "payload"}}},
      {"ApiKeyCreated.expires_at as a varint", bytes("D2 09 02 20 00"), K::kWrongWireType,
       {{"ApiKeyCreated", "expires_at"}, {"EventEnvelope", "payload"}}},
      {"AgentAskChange.by as a varint", bytes("F2 0F 02 38 01"), K::kWrongWireType,
       {{"AgentAskChange", "by"}, {"EventEnvelope", "payload"}}},
      {"ChatAccountUnlinked.reason not UTF-8", bytes("82 0E 03 22 01 C0"), K::kInvalidString,
       {{"ChatAccountUnlinked", "reason"}, {"EventEnvelope", "payload"}}},
      {"ShareLinkUnlockFailed.locked_out length-delimited", bytes("8A 0C 02 12 00"), K::kWrongWireType,
       {{"ShareLinkUnlockFailed", "locked_out"}, {"EventEnvelope", "payload"}}},
      {"a nested list element", bytes("C2 08 05 22 03 0A 01 FF"), K::kInvalidString,
       {{"SandboxFileChange", "path"}, {"SandboxFilesSaved", "files"}, {"EventEnvelope", "payload"}}},
      {"Timestamp.seconds length-delimited", bytes("12 02 0A 00"), K::kWrongWireType,
       {{"Timestamp", "seconds"}, {"EventEnvelope", "occurred_at"}}},
      {"the envelope's id not UTF-8", bytes("0A 01 C0"), K::kInvalidString, {{"EventEnvelope", "id"}}},
      {"a member as a varint", bytes("A0 03 00"), K::kWrongWireType, {{"EventEnvelope", "payload"}}},
      {"a string past the end", bytes("0A 05 61"), K::kBufferUnderflow, {{"EventEnvelope", "id"}}},
      {"a 64-bit length", bytes("0A FF FF FF FF FF FF FF FF FF 01"), K::kBufferUnderflow, {{"EventEnvelope", "id"}}},
      {"a skipped field with a 64-bit length", bytes("6A FF FF FF FF FF FF FF FF FF 01"), K::kBufferUnderflow, {}},
      {"a member body past the end", bytes("A2 03 05"), K::kBufferUnderflow, {{"EventEnvelope", "payload"}}},
      {"a field past the end of its message", bytes("A2 01 02 0A 02 61 62"), K::kDelimitedLengthExceeded,
       {{"EventEnvelope", "payload"}}},
      {"a fixed64 past the end", bytes("69 01 02 03"), K::kBufferUnderflow, {}},
      {"a varint cut off", bytes("68"), K::kInvalidVarint, {}},
      {"a key cut off", bytes("80"), K::kInvalidVarint, {}},
      {"a varint of eleven bytes", bytes("68 80 80 80 80 80 80 80 80 80 80 01"), K::kInvalidVarint, {}},
      {"a tenth varint byte above 1", bytes("68 FF FF FF FF FF FF FF FF FF 02"), K::kInvalidVarint, {}},
      {"a key above 2^32 - 1", bytes("80 80 80 80 10"), K::kInvalidKeyValue, {}},
      {"wire type 6", bytes("0E"), K::kInvalidWireTypeValue, {}},
      {"wire type 7", bytes("0F"), K::kInvalidWireTypeValue, {}},
      {"field number 0", bytes("02 00"), K::kInvalidTagValue, {}},
      {"an end group without its start", bytes("6C"), K::kUnexpectedEndGroupTag, {}},
      {"an end group of another field", bytes("6B 74"), K::kUnexpectedEndGroupTag, {}},
      {"a start group without its end", bytes("6B 08 01"), K::kInvalidVarint, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = EventEnvelope::decode(c.input);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().kind, c.kind) << decoded.error().text();
    EXPECT_EQ(decoded.error().path, c.path) << decoded.error().text();
  }
}

TEST(EventEnvelopeTest, WrongWireTypeNamesBothTypes) {
  auto decoded = EventEnvelope::decode(bytes("A2 01 02 10 01"));
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(decoded.error().actual_wire_type, 0);
  EXPECT_EQ(decoded.error().expected_wire_type, 2);
  EXPECT_EQ(decoded.error().text(), "EventEnvelope.payload: UserCreated.email: wrong wire type 0, expected 2");
}

// Groups of field 13, `depth` deep, with nothing inside the innermost.
std::vector<std::uint8_t> nested_groups(int depth) {
  std::vector<std::uint8_t> out(depth, 0x6B);
  out.insert(out.end(), depth, 0x6C);
  return out;
}

std::vector<std::uint8_t> in_member(const std::vector<std::uint8_t>& body) {
  // field 52 (workspace.archived): its message declares nothing, so all is skipped.
  std::vector<std::uint8_t> out = bytes("A2 03");
  std::uint64_t n = body.size();
  while (n >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(n | 0x80));
    n >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(n));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

TEST(EventEnvelopeTest, NestingBudgetIsOneHundredLevels) {
  EXPECT_TRUE(EventEnvelope::decode(nested_groups(100)).has_value());
  auto deep = EventEnvelope::decode(nested_groups(101));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().kind, DecodeErrorKind::kRecursionLimitReached);

  // A payload member's message is one level down, so it fails one level earlier.
  EXPECT_TRUE(EventEnvelope::decode(in_member(nested_groups(99))).has_value());
  auto deep_member = EventEnvelope::decode(in_member(nested_groups(100)));
  ASSERT_FALSE(deep_member.has_value());
  EXPECT_EQ(deep_member.error().kind, DecodeErrorKind::kRecursionLimitReached);
  EXPECT_EQ(deep_member.error().path, (std::vector<std::pair<std::string_view, std::string_view>>{
                                          {"EventEnvelope", "payload"}}));
}

TEST(EventEnvelopeTest, FailedMemberLeavesNothingBehind) {
  // A good member, then a bad body of another member: the decode fails as a whole.
  auto decoded = EventEnvelope::decode(concat({bytes("A2 03 00"), bytes("A2 01 03 12 01 FF")}));
  EXPECT_FALSE(decoded.has_value());
}

TEST(EventEnvelopeTest, PayloadCopiesAreDeep) {
  Payload a = Payload::user_created({.user_id = "u1", .email = "a@example.com"});
  Payload b = a;
  b.get_mutable<UserCreated>()->email = "b@example.com";
  EXPECT_EQ(a.get<UserCreated>()->email, "a@example.com");
  EXPECT_NE(a, b);
  Payload c = std::move(b);
  EXPECT_FALSE(b.has_value());  // NOLINT(bugprone-use-after-move): moved-from is empty
  EXPECT_EQ(c.get<UserCreated>()->email, "b@example.com");
  c = a;
  EXPECT_EQ(c, a);
  EXPECT_NE(Payload::record_created({}), Payload::record_updated({}));
}

}  // namespace
}  // namespace rux::events
