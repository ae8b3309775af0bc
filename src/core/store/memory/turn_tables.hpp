// The tables of agent turns: each conversation's latest turn, and per channel each
// thread's latest order value with its record while the turn is queued or running.
#pragma once

#include <cstdint>
#include <optional>

#include "core/store/memory/keyed_table.hpp"
#include "records/turn_record.hpp"

namespace rux::store::memory {

struct ChannelTurn {
  std::int64_t order = 0;
  std::optional<TurnRecord> record;  // none: the turn finished (a marker)
};

struct TurnTables {
  KeyedTable<2, TurnRecord> latest_turns;   // (organisation, conversation)
  KeyedTable<3, ChannelTurn> channel_turns;  // (organisation, channel, conversation)
};

}  // namespace rux::store::memory
