// The row routines of the `conversations` table and the stored form of a message, shared
// by the conversation store and the stores that change conversations beside it (queue,
// forks). A row's key and lookup columns are rewritten from the record on every write;
// reads take the record from `body` alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/sqlite/sqlite_store.hpp"
#include "records/conversation_records.hpp"

namespace rux::store::sqlite {

inline constexpr Query<ConversationRecord, 2> kConversationById{
    "a conversation", "SELECT body FROM conversations WHERE organisation_id = ?1 AND id = ?2"};

// The conversation, or none when it has no row.
[[nodiscard]] StoreResult<std::optional<ConversationRecord>> load_conversation(Read& r,
                                                                               std::string_view organisation_id,
                                                                               std::string_view id);

// Inserts or replaces the conversation's row (`workspace_id` NULL when in no space).
[[nodiscard]] StoreResult<void> write_conversation_row(Tx& tx, const ConversationRecord& conversation);

// Every row of a query over `conversations` that yields `body`, decoded, in the
// statement's order; one body that does not decode fails the whole list.
template <int N, class... Args>
[[nodiscard]] StoreResult<std::vector<ConversationRecord>> query_conversations(
    Read& r, const Query<ConversationRecord, N>& query, const Args&... args) {
  return r.all(query, args...);
}

// The stored JSON of a message.
[[nodiscard]] std::string encode_stored_message(const StoredMessage& message);

}  // namespace rux::store::sqlite
