// The tables of channels: the channels, the name claims that keep a name key unique
// within a space, the members, and the thread index (one entry per conversation).
#pragma once

#include <string>

#include "base/time.hpp"
#include "core/store/memory/keyed_table.hpp"
#include "records/channel_records.hpp"

namespace rux::store::memory {

struct ChannelThreadEntry {
  std::string channel_id;
  Timestamp last_message_at;  // floored to whole milliseconds
};

struct ChannelTables {
  KeyedTable<2, ChannelRecord> channels;              // (organisation, channel)
  KeyedTable<3, std::string> names;                   // (organisation, space, name key) -> channel id
  KeyedTable<3, ChannelMemberRecord> members;         // (organisation, channel, user)
  KeyedTable<2, ChannelThreadEntry> threads;          // (organisation, conversation)
};

}  // namespace rux::store::memory
