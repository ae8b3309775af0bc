// The wire codec of the event package, written once over the message tables
// (descriptor.hpp) rather than per message.
//
// Encoding: a message body writes its fields in declaration order; a plain field only
// when it is not empty or zero, a message field whenever it is set (also when its body
// is empty), each element of a repeated field with its own key, the oneof's member
// whenever there is one. Wire types 0 (varint) and 2 (length-delimited) only; int32 is
// sign-extended to 64 bits, so a negative value takes ten bytes. The caller computes
// the exact length first and writes into a buffer of that size.
//
// Decoding merges a body into a value: strings and scalars replace, repeated fields
// append, message fields merge into the present value, and the oneof merges into the
// same member or replaces another. Undeclared field numbers are skipped by their wire
// type and not kept. Every length is compared with the bytes left before any pointer
// moves, so a hostile 64-bit length is a buffer underflow and never a wild read.
//
// The nesting budget: the envelope's body starts with 100; entering a message field
// costs one (a payload member's body has 99), and so does each group level of a skipped
// field. A level reached with nothing left fails with kRecursionLimitReached.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <expected>

#include "proto/decode_error.hpp"
#include "proto/descriptor.hpp"

namespace rux::events::wire {

inline constexpr int kRecursionBudget = 100;

// Bytes of the varint of v: 1 up to 127, 10 for 2^63 and above.
[[nodiscard]] constexpr std::size_t varint_len(std::uint64_t v) noexcept {
  return static_cast<std::size_t>((std::bit_width(v | 1) * 9 + 64) / 64);
}

[[nodiscard]] std::size_t encoded_body_len(const MessageDescriptor& type, const void* message) noexcept;
// Writes the body at `out`, which has room for encoded_body_len bytes; answers the end.
std::uint8_t* write_body(const MessageDescriptor& type, const void* message, std::uint8_t* out) noexcept;

// Merges the body that spans [begin, end) into `message`, a value of `type`.
[[nodiscard]] std::expected<void, DecodeError> merge_body(const MessageDescriptor& type, void* message,
                                                          const std::uint8_t* begin, const std::uint8_t* end,
                                                          int budget = kRecursionBudget);

}  // namespace rux::events::wire
