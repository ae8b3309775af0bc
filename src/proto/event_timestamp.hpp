// Timestamp: the instant type of the event package, wire-identical to the well-known
// protobuf Timestamp (field 1 `seconds`, field 2 `nanos`).
//
// It is not rux::Timestamp: decoded bytes may carry any int32 in `nanos`, and an event
// must come back from its bytes unchanged, so this type holds what the wire holds and
// checks nothing. Conversions to and from rux::Timestamp sit beside it.
#pragma once

#include <cstdint>

#include "base/time.hpp"
#include "proto/event_payload_members.hpp"

namespace rux::events {

struct Timestamp {
  static constexpr std::uint16_t kMessageType = kTimestampMessageType;

  std::int64_t seconds = 0;  // since 1970-01-01T00:00:00Z
  std::int32_t nanos = 0;    // 0 to 999,999,999 in every value this system builds

  [[nodiscard]] static constexpr Timestamp from(rux::Timestamp t) {
    return Timestamp{t.seconds, static_cast<std::int32_t>(t.nanos)};
  }

  friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

}  // namespace rux::events
