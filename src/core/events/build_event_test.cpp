// build_event: who acted, the id and time, the shard and subject, and the rewrites of
// a built event. Each case decodes the event's bytes, so it checks what the outbox
// would hold.
#include "core/events/build_event.hpp"

#include <gtest/gtest.h>

#include "core/events/request_context.hpp"
#include "proto/event_envelope.hpp"
#include "proto/event_messages.hpp"

namespace rux::events {
namespace {

// 2023-11-14T22:13:20.123456789Z
constexpr rux::Timestamp kNow{1'700'000'000, 123'456'789};

struct Fixture {
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(kNow);
  EventStamper stamper{clock, std::make_shared<UuidV7Generator>(clock, std::make_shared<SeededRandom>(1))};
};

EventEnvelope decoded(const OutboxEvent& event) {
  auto envelope = EventEnvelope::decode(event.payload);
  EXPECT_TRUE(envelope.has_value());
  return envelope ? std::move(*envelope) : EventEnvelope{};
}

TEST(BuildEventTest, ActorComesFromTheCallerAndTheRequestActor) {
  struct Case {
    const char* name;
    std::optional<RequestActor> scope;
    std::optional<std::string_view> caller;
    std::string actor_user_id, api_key_id, app_instance_id, share_link_id;
    std::int32_t actor_type;
  };
  const Case cases[] = {
      {"caller and request actor agree", RequestActor{"org", "u1", "k1", {}, {}}, "u1", "u1", "k1", "", "", 6},
      {"caller names another user", RequestActor{"org", "u1", "k1", {}, {}}, "u2", "u2", "", "", "", 1},
      {"nobody named, nothing in scope", std::nullopt, std::nullopt, "", "", "", "", 4},
      {"a user named, nothing in scope", std::nullopt, "u1", "u1", "", "", "", 1},
      {"an app instance acting for a person", RequestActor{"org", "u1", {}, "a1", {}}, std::nullopt, "u1", "", "a1",
       "", 7},
      {"an app instance through a share link", RequestActor{"org", "u1", {}, "a1", "s1"}, std::nullopt, "u1", "",
       "a1", "s1", 6},
      {"a system actor by name", std::nullopt, "scim", "scim", "", "", "", 1},
      {"a flow webhook delivery without a user", RequestActor{"org", "", {}, {}, {}}, std::nullopt, "", "", "", "", 6},
      {"a request actor of another organisation", RequestActor{"other", "u1", "k1", {}, {}}, std::nullopt, "", "",
       "", "", 4},
  };
  Fixture f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<RequestActorScope> scope;
    if (c.scope) scope.emplace(*c.scope);
    const EventEnvelope e =
        decoded(build_event(f.stamper, c.caller, "org", std::nullopt, Payload::organisation_updated({})));
    EXPECT_EQ(e.actor_user_id, c.actor_user_id);
    EXPECT_EQ(e.api_key_id, c.api_key_id);
    EXPECT_EQ(e.app_instance_id, c.app_instance_id);
    EXPECT_EQ(e.share_link_id, c.share_link_id);
    EXPECT_EQ(e.actor_type, c.actor_type);
  }
}

TEST(BuildEventTest, FillsTheEventAndItsEnvelope) {
  Fixture f;
  const OutboxEvent event = build_event(f.stamper, "u1", "abc", "space-1",
                                        Payload::organisation_created({.organisation_id = "abc", .name = "Abc"}));
  // SHA-256("abc") begins BA 78: byte 1 is 0x78, and 0x78 & 15 is 8.
  EXPECT_EQ(event.shard, 8);
  EXPECT_EQ(event.subject, "rux.events.v1.organisation.created");
  EXPECT_EQ(event.organisation_id, "abc");
  EXPECT_FALSE(event.email.has_value());
  // Cut, not rounded, to whole milliseconds.
  EXPECT_EQ(event.created_at, (rux::Timestamp{1'700'000'000, 123'000'000}));

  const EventEnvelope e = decoded(event);
  EXPECT_EQ(e.id, event.id);
  EXPECT_EQ(Uuid::parse(e.id)->version(), 7);
  EXPECT_EQ(e.occurred_at, (Timestamp{1'700'000'000, 123'000'000}));
  EXPECT_EQ(e.organisation_id, "abc");
  EXPECT_EQ(e.workspace_id, "space-1");
  EXPECT_EQ(e.workflow_run_id, "");
  EXPECT_EQ(e.agent_id, "");
  EXPECT_EQ(e.conversation_id, "");
  EXPECT_EQ(e.request_id, "");
  ASSERT_NE(e.payload.get<OrganisationCreated>(), nullptr);
  EXPECT_EQ(e.payload.get<OrganisationCreated>()->name, "Abc");
}

TEST(BuildEventTest, UsageSubjectsEndInTheShard) {
  Fixture f;
  const OutboxEvent usage = build_event(f.stamper, std::nullopt, "abc", std::nullopt, Payload::usage_recorded({}));
  EXPECT_EQ(usage.subject, "rux.events.v1.usage.recorded.8");
  EXPECT_EQ(usage.shard, 8);
  EXPECT_EQ(event_subject(PayloadMember::kUsageThresholdReached, 8), "rux.events.v1.usage.threshold_reached");
  // Every event of one organisation has its shard, whatever the kind.
  EXPECT_EQ(event_shard("abc"), 8);
  EXPECT_EQ(event_shard(""), 0xB0 & 15);  // SHA-256("") begins E3 B0
}

TEST(BuildEventTest, IdsIncreaseWithinOneMillisecond) {
  Fixture f;
  std::string previous;
  for (int i = 0; i < 5; ++i) {
    const OutboxEvent event = build_event(f.stamper, std::nullopt, "org", std::nullopt, Payload::workspace_archived({}));
    EXPECT_EQ(event.created_at, (rux::Timestamp{1'700'000'000, 123'000'000}));
    EXPECT_GT(event.id, previous);
    previous = event.id;
  }
}

TEST(BuildEventTest, CarriesTheFlowRunInScope) {
  Fixture f;
  {
    WorkflowRunScope run("run-1");
    EXPECT_EQ(decoded(build_event(f.stamper, std::nullopt, "org", std::nullopt, Payload::workflow_checked({})))
                  .workflow_run_id,
              "run-1");
  }
  EXPECT_EQ(
      decoded(build_event(f.stamper, std::nullopt, "org", std::nullopt, Payload::workflow_checked({}))).workflow_run_id,
      "");
}

TEST(BuildEventTest, BuildEventAtTakesTheGivenIdAndTime) {
  const rux::Timestamp at{1'600'000'000, 5};
  const OutboxEvent event = build_event_at("0190a000-0000-4000-8000-000000000001", at, "u1", "org",
                                           Payload::conversation_archived({.conversation_id = "c"}));
  EXPECT_EQ(event.id, "0190a000-0000-4000-8000-000000000001");
  EXPECT_EQ(event.created_at, at);
  const EventEnvelope e = decoded(event);
  EXPECT_EQ(e.id, event.id);
  EXPECT_EQ(e.occurred_at, (Timestamp{1'600'000'000, 5}));
  EXPECT_EQ(e.actor_user_id, "u1");
  EXPECT_EQ(e.actor_type, kActorNamedUser);
  EXPECT_EQ(e.workspace_id, "");
}

TEST(BuildEventTest, RewritesDecodeChangeAndEncode) {
  Fixture f;
  OutboxEvent event = build_event(f.stamper, "u1", "org", "s", Payload::conversation_created({.conversation_id = "c"}));
  with_conversation_id(event, "c");
  with_id_and_time(event, "id-2", rux::Timestamp{10, 0});
  const EventEnvelope e = decoded(event);
  EXPECT_EQ(e.conversation_id, "c");
  EXPECT_EQ(e.id, "id-2");
  EXPECT_EQ(e.occurred_at, (Timestamp{10, 0}));
  EXPECT_EQ(e.workspace_id, "s");
  EXPECT_EQ(event.id, "id-2");
  EXPECT_EQ(event.created_at, (rux::Timestamp{10, 0}));

  // Bytes that do not decode stay as they are; the event's own id and time still move.
  OutboxEvent broken = event;
  broken.payload = {0x0A, 0x05};
  with_conversation_id(broken, "other");
  EXPECT_EQ(broken.payload, (std::vector<std::uint8_t>{0x0A, 0x05}));
  with_id_and_time(broken, "id-3", rux::Timestamp{20, 0});
  EXPECT_EQ(broken.payload, (std::vector<std::uint8_t>{0x0A, 0x05}));
  EXPECT_EQ(broken.id, "id-3");
  EXPECT_EQ(broken.created_at, (rux::Timestamp{20, 0}));
}

class FakeSealer final : public EmailSealer {
 public:
  explicit FakeSealer(bool fail) : fail_(fail) {}
  Result<std::string> seal(std::string_view email_id, std::string_view plaintext) const override {
    if (fail_) return std::unexpected(AppError::make(500, "internal", "encryption failed"));
    return "sealed(" + std::string(email_id) + "," + std::string(plaintext) + ")";
  }

 private:
  bool fail_;
};

TEST(BuildEventTest, EmailRequestedCarriesTheSealedEmail) {
  Fixture f;
  auto event = build_email_requested(f.stamper, FakeSealer(false), "u1", "org", std::nullopt, "mail-1", "invite",
                                     R"({"to":"a@example.com"})");
  ASSERT_TRUE(event.has_value());
  ASSERT_TRUE(event->email.has_value());
  EXPECT_EQ(event->email->id, "mail-1");
  EXPECT_EQ(event->email->sealed, R"(sealed(mail-1,{"to":"a@example.com"}))");
  EXPECT_EQ(event->subject, "rux.events.v1.email.requested");
  // The event names the e-mail and its template; the recipient travels only sealed.
  const EventEnvelope e = decoded(*event);
  EXPECT_EQ(*e.payload.get<EmailRequested>(), (EmailRequested{.email_id = "mail-1", .template_ = "invite"}));

  auto failed = build_email_requested(f.stamper, FakeSealer(true), "u1", "org", std::nullopt, "mail-2", "invite", "{}");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), AppError::internal());
}

}  // namespace
}  // namespace rux::events
