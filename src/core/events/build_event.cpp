#include "core/events/build_event.hpp"

#include <cassert>
#include <utility>

#include "base/crypto.hpp"
#include "core/events/request_context.hpp"
#include "proto/event_envelope.hpp"
#include "proto/event_messages.hpp"

namespace rux::events {
namespace {

constexpr std::string_view kSubjectPrefix = "rux.events.v1.";

// Fills the actor fields of `envelope` from the caller's user and the request actor in
// scope.
void stamp_actor(EventEnvelope& envelope, std::optional<std::string_view> actor_user_id) {
  const RequestActor* actor = current_request_actor();
  const bool applies = actor != nullptr && actor->organisation_id == envelope.organisation_id &&
                       (!actor_user_id || *actor_user_id == actor->actor_user_id);
  if (applies) {
    envelope.actor_user_id = actor->actor_user_id;
    envelope.api_key_id = actor->api_key_id.value_or("");
    envelope.app_instance_id = actor->app_instance_id.value_or("");
    envelope.share_link_id = actor->share_link_id.value_or("");
    envelope.actor_type = actor->app_instance_id && !actor->share_link_id ? kActorAppForPerson : kActorRequest;
  } else {
    envelope.actor_user_id = actor_user_id.value_or("");
    envelope.actor_type = actor_user_id ? kActorNamedUser : kActorNobody;
  }
}

OutboxEvent stamp(std::string id, rux::Timestamp time, std::optional<std::string_view> actor_user_id,
                  std::string_view organisation_id, std::optional<std::string_view> workspace_id, Payload payload) {
  assert(payload.has_value());
  const std::int32_t shard = event_shard(organisation_id);
  OutboxEvent event;
  event.subject = event_subject(payload.member(), shard);

  EventEnvelope envelope;
  envelope.id = id;
  envelope.occurred_at = events::Timestamp::from(time);
  envelope.organisation_id = std::string(organisation_id);
  stamp_actor(envelope, actor_user_id);
  envelope.workspace_id = workspace_id.value_or("");
  if (const std::string* run = current_workflow_run()) envelope.workflow_run_id = *run;
  envelope.payload = std::move(payload);

  event.payload = envelope.encode_to_vec();
  event.id = std::move(id);
  event.shard = shard;
  event.organisation_id = std::string(organisation_id);
  event.created_at = time;
  return event;
}

}  // namespace

std::int32_t event_shard(std::string_view organisation_id) { return sha256(organisation_id)[1] & 0x0F; }

std::string event_subject(PayloadMember member, std::int32_t shard) {
  std::string subject(kSubjectPrefix);
  subject += event_type_name(member);
  if (member == PayloadMember::kUsageRecorded) subject += "." + std::to_string(shard);
  return subject;
}

OutboxEvent build_event(const EventStamper& stamper, std::optional<std::string_view> actor_user_id,
                        std::string_view organisation_id, std::optional<std::string_view> workspace_id,
                        Payload payload) {
  // The time first, then the id: the id's millisecond may be later, never earlier.
  const rux::Timestamp time = stamper.clock->now().truncated_to_millis();
  std::string id = stamper.ids->next().to_string();
  return stamp(std::move(id), time, actor_user_id, organisation_id, workspace_id, std::move(payload));
}

OutboxEvent build_event_at(std::string id, rux::Timestamp time, std::optional<std::string_view> actor_user_id,
                           std::string_view organisation_id, Payload payload) {
  return stamp(std::move(id), time, actor_user_id, organisation_id, std::nullopt, std::move(payload));
}

void with_id_and_time(OutboxEvent& event, std::string id, rux::Timestamp time) {
  if (auto envelope = EventEnvelope::decode(event.payload)) {
    envelope->id = id;
    envelope->occurred_at = events::Timestamp::from(time);
    event.payload = envelope->encode_to_vec();
  }
  event.id = std::move(id);
  event.created_at = time;
}

void with_conversation_id(OutboxEvent& event, std::string_view conversation_id) {
  if (auto envelope = EventEnvelope::decode(event.payload)) {
    envelope->conversation_id = std::string(conversation_id);
    event.payload = envelope->encode_to_vec();
  }
}

Result<OutboxEvent> build_email_requested(const EventStamper& stamper, const EmailSealer& sealer,
                                          std::optional<std::string_view> actor_user_id,
                                          std::string_view organisation_id,
                                          std::optional<std::string_view> workspace_id, std::string_view email_id,
                                          std::string_view template_key, std::string_view job_payload) {
  auto sealed = sealer.seal(email_id, job_payload);
  if (!sealed) return std::unexpected(AppError::internal());
  OutboxEvent event = build_event(
      stamper, actor_user_id, organisation_id, workspace_id,
      Payload::email_requested(EmailRequested{.email_id = std::string(email_id), .template_ = std::string(template_key)}));
  event.email = PendingEmail{.id = std::string(email_id), .sealed = std::move(*sealed)};
  return event;
}

}  // namespace rux::events
