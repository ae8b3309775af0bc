#include "core/domain/search/conversations.hpp"

#include "core/app_state.hpp"
#include "core/domain/conversations/agent_names.hpp"
#include "core/domain/conversations/branches.hpp"
#include "core/domain/conversations/preview.hpp"
#include "core/domain/search/documents.hpp"
#include "core/store/conversation_store.hpp"
#include "core/store/store_error.hpp"
#include "core/store/user_store.hpp"

namespace rux::fulltext {
namespace {

AppError store_failure(store::StoreError error) { return store::store_error_to_app_error(std::move(error)); }

std::vector<index::ReaderKey> conversation_readers(const ConversationRecord& conversation,
                                                   const ConversationPeople& people) {
  using index::ReaderKey;
  using index::ReaderKind;
  const std::string space = conversation.workspace_id.value_or("");
  if (people.visibility == VisibilityClass::Shared) return {ReaderKey{ReaderKind::Space, space}};
  if (people.visibility == VisibilityClass::Channel && people.channel_readers) {
    if (people.channel_readers->membership == ChannelMembership::Open) return {ReaderKey{ReaderKind::Space, space}};
    return {ReaderKey{ReaderKind::Channel, people.channel_readers->channel_id}};
  }
  std::vector<ReaderKey> keys;
  for (const std::string& user : active_user_ids(people.participants)) keys.push_back(ReaderKey{ReaderKind::User, user});
  return keys;
}

}  // namespace

Result<std::string> conversation_search_title(const AppState& state, const ConversationRecord& conversation,
                                              const ConversationPeople& people) {
  // Mentions in the title read as the current names of whom they name.
  auto mentioned = conversations::load_mention_names(state, conversation.organisation_id, conversation.title,
                                                     conversation.workspace_id);
  if (!mentioned) return std::unexpected(std::move(mentioned.error()));
  std::string title = conversations::message_preview_text(
      conversation.title, conversations::PreviewContext{.file_refs = {}, .mention_names = &*mentioned, .raw = false});
  if (people.visibility == VisibilityClass::Shared || people.visibility == VisibilityClass::Channel) return title;
  std::string names;
  bool first = true;
  for (const std::string& id : active_user_ids(people.participants)) {
    auto user = state.stores.users->get_user(conversation.organisation_id, id);
    if (!user) return std::unexpected(store_failure(std::move(user.error())));
    if (!*user) continue;
    if (!first) names += ", ";
    names += (*user)->display_name;
    first = false;
  }
  // A titled conversation keeps the separator even when nobody is left to name.
  return title.empty() ? names : title + " \xC2\xB7 " + names;
}

Result<std::vector<index::IndexDocument>> build_conversation_documents(const AppState& state,
                                                                       std::string_view organisation_id,
                                                                       std::string_view conversation_id) {
  std::vector<index::IndexDocument> docs;
  auto found = state.stores.conversations->get_conversation(organisation_id, conversation_id);
  if (!found) return std::unexpected(store_failure(std::move(found.error())));
  if (!*found || !(*found)->workspace_id) return docs;
  const ConversationRecord& conversation = **found;
  ChannelCache channels;
  auto people = load_participants(state, conversation, channels);
  if (!people) return std::unexpected(std::move(people.error()));
  auto title = conversation_search_title(state, conversation, *people);
  if (!title) return std::unexpected(std::move(title.error()));
  auto language = organisation_index_language(state, organisation_id);
  if (!language) return std::unexpected(std::move(language.error()));
  index::IndexDocument doc;
  doc.id = "conversation:" + conversation.id;
  doc.kind = index::DocumentKind::Conversation;
  doc.workspace_id = *conversation.workspace_id;
  doc.readers = conversation_readers(conversation, *people);
  doc.title = std::move(*title);
  doc.conversation_id = conversation.id;
  doc.channel_id = conversation.channel_id;
  doc.author = conversation.user_id;
  doc.created_at = conversation.created_at.seconds;
  doc.updated_at = conversation.last_message_at.value_or(conversation.updated_at).seconds;
  doc.language = *language;
  // The messages of the current branch, each with the fingerprint of its text, so a
  // hit of an edited message can be told from the text indexed.
  auto rows = state.stores.conversations->list_messages(organisation_id, conversation_id);
  if (!rows) return std::unexpected(store_failure(std::move(rows.error())));
  const index::IndexDocument conversation_doc = doc;
  docs.push_back(std::move(doc));
  for (const ChatMessage& message : parse_stored_messages(*rows)) {
    if (message.role == ChatRole::System || message.deleted_at) continue;
    auto text = message_search_text(message);
    if (!text) continue;
    index::IndexDocument m = conversation_doc;
    m.id = "message:" + conversation.id + ":" + message.id;
    m.kind = index::DocumentKind::Message;
    m.title.clear();
    m.body = *text;
    m.message_id = message.id;
    m.author = message.author ? std::optional<std::string>(message.author->id) : std::nullopt;
    m.created_at = message.created_at.seconds;
    m.updated_at = message.edited_at.value_or(message.created_at).seconds;
    if (message.edited_at) m.edited_at = message.edited_at->seconds;
    m.revision = conversations::text_fingerprint(*text);
    docs.push_back(std::move(m));
  }
  return docs;
}

Result<void> reindex_conversation(const AppState& state, index::OrgIndex& index, std::string_view organisation_id,
                                  std::string_view conversation_id) {
  if (auto deleted = index::index_delete_scope(
          index, index::DeleteScope{index::DeleteScopeKind::Conversation, std::string(conversation_id)});
      !deleted)
    return std::unexpected(index_error_to_app_error(deleted.error()));
  auto docs = build_conversation_documents(state, organisation_id, conversation_id);
  if (!docs) return std::unexpected(std::move(docs.error()));
  for (const index::IndexDocument& doc : *docs) {
    if (auto written = index::index_upsert_document(index, doc); !written)
      return std::unexpected(index_error_to_app_error(written.error()));
  }
  return {};
}

}  // namespace rux::fulltext
