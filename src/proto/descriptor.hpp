// The tables that describe the event package: every message type with its fields, and
// every payload member with its field number and event type name.
//
// The tables are generated from events.proto at build time (event_tables.cpp); the
// codec (codec.cpp) walks them instead of code written per message, so 230 message
// types cost one encoder and one decoder. A field is reached through `member`, which
// answers the address of the C++ member that holds it; its C++ type follows from
// `type` and `repeated`:
//
//   kString                  std::string          repeated: std::vector<std::string>
//   kBool, kInt32 ... kUint64 bool, std::int32_t ...  (repeated scalars do not occur)
//   kMessage                 std::optional<T>     repeated: std::vector<T>
//   kOneof                   Payload (EventEnvelope's payload only)
//
// The generator checks these pairings with static_asserts, so a table cannot lie about
// the struct it describes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "proto/event_payload_members.hpp"

namespace rux::events {

enum class FieldType : std::uint8_t { kString, kBool, kInt32, kUint32, kInt64, kUint64, kMessage, kOneof };

struct FieldDescriptor {
  std::uint32_t number;        // 0 for the oneof, whose members carry the numbers
  std::string_view name;       // as in the schema; failures name it
  FieldType type;
  bool repeated;
  std::uint16_t message_type;  // kMessage: index of the field's message type
  void* (*member)(void* message);
};

// How values of one message type are made, copied, compared and destroyed without
// knowing the type, and, for a type that other messages hold as a field, how to reach
// it inside the std::optional or std::vector that holds it.
struct HeldOps {
  const void* (*optional_value)(const void* optional);  // nullptr when absent
  void* (*optional_emplace)(void* optional);            // the value, made when absent
  std::size_t (*vector_size)(const void* vector);
  const void* (*vector_at)(const void* vector, std::size_t i);
  void* (*vector_append)(void* vector);                 // a new default element
};

struct MessageDescriptor {
  std::string_view name;
  std::uint16_t index;
  std::span<const FieldDescriptor> fields;  // declaration order, which is write order
  void* (*create)();
  void* (*clone)(const void* message);
  void (*destroy)(void* message);
  bool (*equal)(const void* a, const void* b);
  HeldOps held;  // all null for types no field holds
};

struct PayloadMemberDescriptor {
  std::uint32_t field_number;
  std::string_view name;             // the oneof field's name, e.g. "record_created"
  std::string_view event_type_name;  // e.g. "record.created"
  std::uint16_t message_type;
};

[[nodiscard]] std::span<const MessageDescriptor> message_descriptors() noexcept;
[[nodiscard]] const MessageDescriptor& message_descriptor(std::uint16_t index) noexcept;
[[nodiscard]] std::span<const PayloadMemberDescriptor> payload_member_descriptors() noexcept;
[[nodiscard]] const PayloadMemberDescriptor& payload_member_descriptor(PayloadMember member) noexcept;
// The member that a payload field number selects; nothing for numbers that are none.
[[nodiscard]] std::optional<PayloadMember> payload_member_for_field(std::uint64_t field_number) noexcept;

}  // namespace rux::events
