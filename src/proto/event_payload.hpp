// Payload: the one event message an envelope carries, or none.
//
// A payload is a member of the envelope's oneof (257 members, PayloadMember) and a
// message of that member's type, held on the heap behind a type-erased pointer; the
// message tables (descriptor.hpp) know how to copy, compare and destroy it. Members
// that share a message type (RecordChange under record.created, record.updated and
// record.deleted) are different members: the member, not the message, is the event.
//
// A std::variant of 257 alternatives was rejected: every file that names an event
// would instantiate it, and the build would pay for that some 200 times over. Here a
// header that builds an event needs this class and the struct it fills; the 230
// structs live in proto/event_messages.hpp, and nothing here needs them complete.
//
//   auto p = Payload::record_created(RecordChange{.collection_id = "c1", .record_id = "r1"});
//   p.event_type_name();                 // "record.created"
//   if (const auto* m = p.get<RecordChange>()) ...
#pragma once

#include <cstdint>
#include <string_view>

#include "proto/event_payload_members.hpp"

namespace rux::events {

class Payload {
 public:
  Payload() = default;  // no payload
  Payload(const Payload& other);
  Payload(Payload&& other) noexcept : member_(other.member_), message_(other.message_) {
    other.member_ = kNone;
    other.message_ = nullptr;
  }
  Payload& operator=(const Payload& other);
  Payload& operator=(Payload&& other) noexcept;
  ~Payload() { reset(); }

#include "proto/event_payload_factories.inc"

  // The member with its message at its defaults: what a decoder starts from.
  [[nodiscard]] static Payload default_of(PayloadMember member);

  [[nodiscard]] bool has_value() const noexcept { return member_ != kNone; }
  void reset() noexcept;

  // Precondition for these two: has_value().
  [[nodiscard]] PayloadMember member() const noexcept { return static_cast<PayloadMember>(member_); }
  [[nodiscard]] std::uint16_t message_type() const noexcept;
  // These two answer for a missing payload too, as logs and failure texts name the
  // event of any envelope: 0 (no field has that number) and an empty name.
  [[nodiscard]] std::uint32_t field_number() const noexcept;
  [[nodiscard]] std::string_view event_type_name() const noexcept;

  // The message when the member's type is M, else nullptr (also without a payload).
  template <class M>
  [[nodiscard]] const M* get() const noexcept {
    return has_value() && message_type() == M::kMessageType ? static_cast<const M*>(message_) : nullptr;
  }
  template <class M>
  [[nodiscard]] M* get_mutable() noexcept {
    return has_value() && message_type() == M::kMessageType ? static_cast<M*>(message_) : nullptr;
  }

  // The message without its type, for code that walks the message tables.
  [[nodiscard]] const void* message() const noexcept { return message_; }
  [[nodiscard]] void* message() noexcept { return message_; }

  // Same member and equal messages.
  friend bool operator==(const Payload& a, const Payload& b);

 private:
  static constexpr std::uint16_t kNone = 0xFFFF;
  static_assert(kPayloadMemberCount < kNone);

  Payload(PayloadMember member, void* message) noexcept
      : member_(static_cast<std::uint16_t>(member)), message_(message) {}

  std::uint16_t member_ = kNone;
  void* message_ = nullptr;
};

// The event type name of a payload member ("organisation.created"): a constant of the
// member table, never derived from the message's name.
[[nodiscard]] std::string_view event_type_name(PayloadMember member) noexcept;

}  // namespace rux::events
