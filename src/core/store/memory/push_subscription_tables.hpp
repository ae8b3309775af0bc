// The table of push subscriptions: a person's devices, one per subscription id.
#pragma once

#include "core/store/memory/keyed_table.hpp"
#include "records/people_records.hpp"

namespace rux::store::memory {

struct PushSubscriptionTables {
  KeyedTable<3, PushSubscriptionRecord> subscriptions;  // (organisation, person, subscription)
};

}  // namespace rux::store::memory
