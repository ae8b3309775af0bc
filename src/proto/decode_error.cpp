#include "proto/decode_error.hpp"

namespace rux::events {

std::string_view decode_error_kind_name(DecodeErrorKind kind) noexcept {
  switch (kind) {
    case DecodeErrorKind::kInvalidVarint:
      return "invalid varint";
    case DecodeErrorKind::kInvalidKeyValue:
      return "invalid key value";
    case DecodeErrorKind::kInvalidWireTypeValue:
      return "invalid wire type value";
    case DecodeErrorKind::kInvalidTagValue:
      return "invalid tag value";
    case DecodeErrorKind::kWrongWireType:
      return "wrong wire type";
    case DecodeErrorKind::kBufferUnderflow:
      return "buffer underflow";
    case DecodeErrorKind::kDelimitedLengthExceeded:
      return "delimited length exceeded";
    case DecodeErrorKind::kUnexpectedEndGroupTag:
      return "unexpected end group tag";
    case DecodeErrorKind::kRecursionLimitReached:
      return "recursion limit reached";
    case DecodeErrorKind::kInvalidString:
      return "invalid string";
  }
  return "unknown";
}

std::string DecodeError::text() const {
  std::string out;
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    out.append(it->first).append(".").append(it->second).append(": ");
  }
  out.append(decode_error_kind_name(kind));
  if (kind == DecodeErrorKind::kWrongWireType) {
    out.append(" ").append(std::to_string(actual_wire_type));
    out.append(", expected ").append(std::to_string(expected_wire_type));
  }
  return out;
}

}  // namespace rux::events
