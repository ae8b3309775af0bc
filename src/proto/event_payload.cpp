#include "proto/event_payload.hpp"

#include "proto/descriptor.hpp"

namespace rux::events {

Payload::Payload(const Payload& other) : member_(other.member_) {
  if (other.has_value()) message_ = message_descriptor(other.message_type()).clone(other.message_);
}

Payload& Payload::operator=(const Payload& other) {
  if (this != &other) *this = Payload(other);
  return *this;
}

Payload& Payload::operator=(Payload&& other) noexcept {
  if (this != &other) {
    reset();
    member_ = other.member_;
    message_ = other.message_;
    other.member_ = kNone;
    other.message_ = nullptr;
  }
  return *this;
}

void Payload::reset() noexcept {
  if (has_value()) message_descriptor(message_type()).destroy(message_);
  member_ = kNone;
  message_ = nullptr;
}

Payload Payload::default_of(PayloadMember member) {
  return Payload(member, message_descriptor(payload_member_descriptor(member).message_type).create());
}

std::uint32_t Payload::field_number() const noexcept {
  return has_value() ? payload_member_descriptor(member()).field_number : 0;
}

std::string_view Payload::event_type_name() const noexcept {
  return has_value() ? events::event_type_name(member()) : std::string_view();
}

std::uint16_t Payload::message_type() const noexcept { return payload_member_descriptor(member()).message_type; }

bool operator==(const Payload& a, const Payload& b) {
  if (a.member_ != b.member_) return false;
  if (!a.has_value()) return true;
  return message_descriptor(a.message_type()).equal(a.message_, b.message_);
}

std::string_view event_type_name(PayloadMember member) noexcept {
  return payload_member_descriptor(member).event_type_name;
}

}  // namespace rux::events
