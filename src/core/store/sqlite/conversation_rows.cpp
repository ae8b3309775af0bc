#include "core/store/sqlite/conversation_rows.hpp"

namespace rux::store::sqlite {

namespace {

constexpr Sql<6> kPutConversation{
    "INSERT OR REPLACE INTO conversations (organisation_id, id, user_id, workspace_id, body, pinned) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)"};

}  // namespace

StoreResult<std::optional<ConversationRecord>> load_conversation(Read& r, std::string_view organisation_id,
                                                                 std::string_view id) {
  return r.one(kConversationById, organisation_id, id);
}

StoreResult<void> write_conversation_row(Tx& tx, const ConversationRecord& conversation) {
  return without_count(tx.run(kPutConversation, conversation.organisation_id, conversation.id, conversation.user_id,
                              conversation.workspace_id, write_record(conversation),
                              static_cast<std::int64_t>(conversation.pinned ? 1 : 0)));
}

std::string encode_stored_message(const StoredMessage& message) { return write_record(message); }

}  // namespace rux::store::sqlite
