// build_event: how every domain operation records an event.
//
// The operation builds its payload member and hands it over with the organisation, the
// acting user when it knows one, and the space when the event belongs to one. The
// builder stamps a version 7 id and the time cut to whole milliseconds, works out who
// acted from its argument and the thread's RequestActor (core/events/request_context.hpp),
// takes the flow run in scope, encodes the envelope once and answers the OutboxEvent
// that the operation's store write commits with its data.
//
// Who acted:
//   a RequestActor of the event's organisation is in scope, and the caller named
//   nobody or the same user       -> its user, API key, app instance and share link;
//                                    actor_type 7 with an app instance and no share
//                                    link, else 6
//   otherwise                     -> the caller's user (or none), nothing else;
//                                    actor_type 1 with a user, 4 without
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.hpp"
#include "base/time.hpp"
#include "base/uuid.hpp"
#include "proto/event_payload.hpp"
#include "proto/outbox_event.hpp"

namespace rux::events {

// Where events take their id and time from. The application state holds one for the
// whole process, so event ids strictly increase across every thread.
struct EventStamper {
  std::shared_ptr<const Clock> clock;     // occurred_at, read before the id's clock
  std::shared_ptr<UuidV7Generator> ids;
};

// The relay shard of an organisation, 0 to 15: byte 1 of SHA-256(organisation id) & 15.
[[nodiscard]] std::int32_t event_shard(std::string_view organisation_id);

// "rux.events.v1.<type>"; usage.recorded alone also ends in ".<shard>".
[[nodiscard]] std::string event_subject(PayloadMember member, std::int32_t shard);

// Never fails. Never fills `email`, `agent_id`, `conversation_id` or `request_id`.
[[nodiscard]] OutboxEvent build_event(const EventStamper& stamper, std::optional<std::string_view> actor_user_id,
                                      std::string_view organisation_id, std::optional<std::string_view> workspace_id,
                                      Payload payload);

// An event with an id and a time of the caller's choosing (a derived id, a time that
// is not now), without a space. The time is taken as given.
[[nodiscard]] OutboxEvent build_event_at(std::string id, rux::Timestamp time, std::optional<std::string_view> actor_user_id,
                                         std::string_view organisation_id, Payload payload);

// Rewrites the envelope's id and occurred_at and the event's id and created_at. Bytes
// that do not decode stay as they are; the event's own id and time change regardless.
void with_id_and_time(OutboxEvent& event, std::string id, rux::Timestamp time);

// Rewrites the envelope's conversation_id; bytes that do not decode leave the event
// unchanged.
void with_conversation_id(OutboxEvent& event, std::string_view conversation_id);

// Seals a queued e-mail (its job payload) for the outbox. The vault implements it with
// the installation key, binding the sealed text to the e-mail id.
class EmailSealer {
 public:
  virtual ~EmailSealer() = default;
  [[nodiscard]] virtual Result<std::string> seal(std::string_view email_id, std::string_view plaintext) const = 0;
};

// The email.requested event of a queued e-mail with the sealed e-mail attached, so that
// the store commits the e-mail and its event together. The event names only the e-mail
// and its template; `job_payload` (recipient, variables) travels sealed. A sealing
// failure is 500 internal.
[[nodiscard]] Result<OutboxEvent> build_email_requested(const EventStamper& stamper, const EmailSealer& sealer,
                                                        std::optional<std::string_view> actor_user_id,
                                                        std::string_view organisation_id,
                                                        std::optional<std::string_view> workspace_id,
                                                        std::string_view email_id, std::string_view template_key,
                                                        std::string_view job_payload);

}  // namespace rux::events
