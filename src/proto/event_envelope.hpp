// EventEnvelope: one domain event as it rests in the outbox, and its bytes.
//
// The envelope says when the event happened, in which organisation and space, and who
// acted; its payload is the event itself (event_payload.hpp). Encoding writes the
// protobuf binary form in declaration order (the payload before request_id, field 19)
// into one buffer of the exact length; decoding reads any field order, merges repeated
// and oneof fields, skips and drops undeclared fields, and fails as a whole with a
// DecodeError naming where. The rules are in codec.hpp; the schema is events.proto.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "proto/decode_error.hpp"
#include "proto/event_payload.hpp"
#include "proto/event_timestamp.hpp"

namespace rux::events {

// actor_type values in envelopes this system builds; 0 does not occur.
inline constexpr std::int32_t kActorNamedUser = 1;     // the caller named the person, no request actor applied
inline constexpr std::int32_t kActorNobody = 4;        // nobody named, no request actor in scope
inline constexpr std::int32_t kActorRequest = 6;       // the request actor's person
inline constexpr std::int32_t kActorAppForPerson = 7;  // an app instance acting for the request actor's person

struct EventEnvelope {
  static constexpr std::uint16_t kMessageType = kEnvelopeMessageType;

  std::string id{};  // version 7 UUID, lower-case hyphenated
  std::optional<Timestamp> occurred_at{};
  std::string actor_user_id{};
  std::string organisation_id{};
  std::int32_t actor_type = 0;
  std::string agent_id{};  // nothing fills it
  std::string api_key_id{};
  std::string workspace_id{};
  std::string conversation_id{};
  Payload payload{};
  std::string request_id{};  // nothing fills it
  std::string workflow_run_id{};
  std::string app_instance_id{};
  std::string share_link_id{};

  // The exact number of bytes encode_to_vec answers.
  [[nodiscard]] std::size_t encoded_len() const noexcept;
  // Allocates once, with exactly encoded_len() bytes (nothing when that is 0).
  [[nodiscard]] std::vector<std::uint8_t> encode_to_vec() const;
  // The whole input as one envelope; on failure nothing of the partial value is kept.
  [[nodiscard]] static std::expected<EventEnvelope, DecodeError> decode(std::span<const std::uint8_t> bytes);

  friend bool operator==(const EventEnvelope&, const EventEnvelope&) = default;
};

}  // namespace rux::events
