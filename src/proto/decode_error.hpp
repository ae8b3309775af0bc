// DecodeError: why bytes did not decode as an event, and where.
//
// The path names each message level the failure passed on its way out, innermost
// first, as (message name, field name) pairs of the schema: a bad e-mail in a
// user.created payload is (UserCreated, email) then (EventEnvelope, payload). No
// operation shows the text to a person (a reader skips the record), so text() is for
// tests and debugging.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rux::events {

enum class DecodeErrorKind : std::uint8_t {
  kInvalidVarint,            // longer than 10 bytes, 10th byte above 1, or cut off
  kInvalidKeyValue,          // a key above 2^32 - 1
  kInvalidWireTypeValue,     // wire type 6 or 7
  kInvalidTagValue,          // field number 0
  kWrongWireType,            // a known field with another wire type than its type needs
  kBufferUnderflow,          // a length past the end of the input
  kDelimitedLengthExceeded,  // a field past the end of its enclosing message
  kUnexpectedEndGroupTag,    // an end group without its start, or with another number
  kRecursionLimitReached,    // nesting deeper than the budget of 100
  kInvalidString,            // a string field that is not UTF-8
};

struct DecodeError {
  DecodeErrorKind kind;
  std::uint8_t actual_wire_type = 0;    // kWrongWireType only
  std::uint8_t expected_wire_type = 0;  // kWrongWireType only
  // Innermost first; the names point into the static message tables.
  std::vector<std::pair<std::string_view, std::string_view>> path;

  // "EventEnvelope.payload: UserCreated.email: invalid string"
  [[nodiscard]] std::string text() const;

  friend bool operator==(const DecodeError&, const DecodeError&) = default;
};

[[nodiscard]] std::string_view decode_error_kind_name(DecodeErrorKind kind) noexcept;

}  // namespace rux::events
