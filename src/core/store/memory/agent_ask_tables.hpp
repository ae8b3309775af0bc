// The tables of asks: the asks, the index of the people each ask concerns, and the
// mutes by which a person stops an agent of a space from asking them.
#pragma once

#include "core/store/memory/keyed_table.hpp"
#include "records/ask_records.hpp"

namespace rux::store::memory {

struct AgentAskTables {
  struct Present {};
  KeyedTable<2, AskRecord> asks;                // (organisation, ask)
  KeyedTable<3, Present> asks_by_person;        // (organisation, person, ask)
  KeyedTable<4, AgentMuteRecord> mutes;         // (organisation, person, space, agent)
};

}  // namespace rux::store::memory
