// The tables of a conversation's queue, its pause, its forks and its feedback. The
// conversation store's tables (conversation_tables.hpp) sit beside them: a fork switch
// rewrites the conversation's messages and a deletion clears both areas.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "core/store/memory/keyed_table.hpp"
#include "core/store/queue_rules.hpp"
#include "records/conversation_records.hpp"
#include "records/enums.hpp"

namespace rux::store::memory {

struct QueueTables {
  KeyedTable<3, StoredQueueEntry> conversation_queue;         // (organisation, conversation, entry id)
  KeyedTable<2, QueuePauseReason> conversation_queue_state;   // (organisation, conversation): paused
  // (organisation, conversation) -> (fork_seq, variant) -> fork
  KeyedTable<2, std::map<std::pair<std::int64_t, std::int32_t>, ForkRecord>> conversation_forks;
  KeyedTable<4, FeedbackRecord> conversation_feedback;  // (organisation, conversation, message, user)
};

}  // namespace rux::store::memory
