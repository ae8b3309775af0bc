// OutboxEvent: one domain event on its way out of the service, as every store write
// commits it beside the data that caused it. The encoded `EventEnvelope` travels with
// what the relay routes it by (subject, shard) and, for an e-mail request, the sealed
// e-mail itself. A plain value: the event builder makes it, the stores keep it, the
// record codec reads and writes its stored JSON form.
//
// Stored form (the outbox row's body): the keys id, shard, subject, organisation_id,
// payload, created_at, email, in this order. `payload` is a JSON array of the byte
// values (a string, a number above 255, a negative number or a fraction fails);
// `email` is `null` or an object with id and sealed. The array form carries all seven
// elements, and a PendingEmail both of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/record_codec.hpp"
#include "base/time.hpp"

namespace rux {

// An e-mail waiting to be sent, kept only sealed.
struct PendingEmail {
  std::string id;
  std::string sealed;  // base64url(nonce || ciphertext || tag), the id as associated data

  friend bool operator==(const PendingEmail&, const PendingEmail&) = default;
};

constexpr auto describe(codec::Tag<PendingEmail>) {
  return codec::record("PendingEmail", codec::field("id", &PendingEmail::id),
                       codec::field("sealed", &PendingEmail::sealed));
}

struct OutboxEvent {
  std::string id;               // the envelope's id: a version-7 UUID
  std::int32_t shard = 0;       // relay shard of the organisation, 0 to 15
  std::string subject;          // "rux.events.v1.<type>"
  std::string organisation_id;
  std::vector<std::uint8_t> payload;  // the encoded EventEnvelope
  Timestamp created_at;         // the envelope's occurred_at, whole milliseconds
  std::optional<PendingEmail> email;

  friend bool operator==(const OutboxEvent&, const OutboxEvent&) = default;
};

constexpr auto describe(codec::Tag<OutboxEvent>) {
  using R = OutboxEvent;
  using codec::field;
  return codec::record("OutboxEvent", field("id", &R::id), field("shard", &R::shard), field("subject", &R::subject),
                       field("organisation_id", &R::organisation_id), field("payload", &R::payload),
                       field("created_at", &R::created_at), field("email", &R::email));
}

}  // namespace rux
