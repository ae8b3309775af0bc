// The tables of conversations, their messages and their run claims. A conversation's
// messages and claim are kept apart from its record: neither needs the record to exist.
// The stores that delete a conversation or rewrite its messages (queue, forks) change
// these same tables.
#pragma once

#include <string>
#include <vector>

#include "core/store/conversation_store.hpp"
#include "core/store/memory/keyed_table.hpp"
#include "records/conversation_records.hpp"

namespace rux::store::memory {

struct ConversationTables {
  KeyedTable<2, ConversationRecord> conversations;  // (organisation id, conversation id)
  // (organisation id, conversation id) -> the messages in the order they were appended;
  // no two share a seq, and readers sort.
  KeyedTable<2, std::vector<StoredMessage>> conversation_messages;
  KeyedTable<2, StoredClaim> conversation_runs;  // (organisation id, conversation id)
};

}  // namespace rux::store::memory
