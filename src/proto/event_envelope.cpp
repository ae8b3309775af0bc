#include "proto/event_envelope.hpp"

#include <cassert>

#include "proto/codec.hpp"
#include "proto/descriptor.hpp"

namespace rux::events {

std::size_t EventEnvelope::encoded_len() const noexcept {
  return wire::encoded_body_len(message_descriptor(kMessageType), this);
}

std::vector<std::uint8_t> EventEnvelope::encode_to_vec() const {
  const MessageDescriptor& type = message_descriptor(kMessageType);
  std::vector<std::uint8_t> out(wire::encoded_body_len(type, this));
  [[maybe_unused]] const std::uint8_t* end = wire::write_body(type, this, out.data());
  assert(end == out.data() + out.size());
  return out;
}

std::expected<EventEnvelope, DecodeError> EventEnvelope::decode(std::span<const std::uint8_t> bytes) {
  EventEnvelope envelope;
  auto merged = wire::merge_body(message_descriptor(kMessageType), &envelope, bytes.data(), bytes.data() + bytes.size());
  if (!merged) return std::unexpected(std::move(merged.error()));
  return envelope;
}

}  // namespace rux::events
