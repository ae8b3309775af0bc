#include "core/domain/search/documents.hpp"

#include <algorithm>

#include "core/app_state.hpp"
#include "core/domain/search/conversations.hpp"
#include "core/store/content_store.hpp"
#include "core/store/organisation_store.hpp"
#include "core/store/store_error.hpp"
#include "core/store/workspace_store.hpp"
#include "proto/event_envelope.hpp"
#include "proto/event_messages.hpp"

namespace rux::fulltext {
namespace {

using index::IndexDocument;

constexpr std::size_t kChildPage = 500;

AppError store_failure(store::StoreError error) { return store::store_error_to_app_error(std::move(error)); }

// The chain above an entry, or none when a folder above is missing or in the trash.
Result<std::optional<FolderChain>> parent_chain(const AppState& state, std::string_view organisation_id,
                                                std::string_view workspace_id, std::string_view parent_id) {
  auto chain = load_folder_entry(state, organisation_id, workspace_id, parent_id);
  if (chain) return std::optional<FolderChain>(std::move(*chain));
  if (chain.error().status == 404) return std::optional<FolderChain>();
  return std::unexpected(std::move(chain.error()));
}

template <class Record>
IndexDocument entry_document(const Record& record, index::DocumentKind kind, std::string id,
                             const std::optional<FolderChain>& chain, index::IndexLanguage language) {
  IndexDocument doc;
  doc.id = std::move(id);
  doc.kind = kind;
  doc.workspace_id = record.workspace_id;
  doc.readers = {index::ReaderKey{index::ReaderKind::Space, record.workspace_id}};
  doc.title = record.name;
  doc.path = chain ? entry_path_label(*chain) : std::string();
  doc.entry_id = record.id;
  doc.author = record.created_by;
  doc.created_at = record.created_at.seconds;
  doc.updated_at = record.updated_at.seconds;
  doc.revision = record.revision;
  doc.trashed = record.trashed_at.has_value() || record.status == FileStatus::Trashed || !chain;
  doc.language = language;
  return doc;
}

Result<bool> space_exists(const AppState& state, std::string_view organisation_id, std::string_view workspace_id) {
  auto space = state.stores.workspaces->get_workspace(organisation_id, workspace_id);
  if (!space) return std::unexpected(store_failure(std::move(space.error())));
  return space->has_value();
}

index::IndexError as_index_error(const AppError& error) { return index::IndexError::engine(error.message); }

// The event's entry task: a file to re-index, a folder (with or without what lies
// below it), a folder to forget, or the whole space.
struct EntryTask {
  enum class Kind { None, File, Folder, RemoveFolder, WholeSpace } kind = Kind::None;
  std::string id;
  bool subtree = false;
};

template <class M>
const M* as(const events::Payload& payload) {
  return payload.get<M>();
}

EntryTask entry_task(const events::Payload& p) {
  using K = EntryTask::Kind;
  auto file = [](const std::string& id) { return EntryTask{K::File, id, false}; };
  if (auto* e = as<events::FileCreated>(p)) return file(e->file_id);
  if (auto* e = as<events::FileVersionCreated>(p)) return file(e->file_id);
  if (auto* e = as<events::FileRenamed>(p)) return file(e->file_id);
  if (auto* e = as<events::FileMoved>(p)) return file(e->file_id);
  if (auto* e = as<events::FileTrashed>(p)) return file(e->file_id);
  if (auto* e = as<events::FileRestored>(p)) return file(e->file_id);
  if (auto* e = as<events::FilePurged>(p)) return file(e->file_id);
  if (auto* e = as<events::FileVersionScanned>(p)) return file(e->file_id);
  if (auto* e = as<events::FileVersionQuarantined>(p)) return file(e->file_id);
  if (auto* e = as<events::FileTextExtracted>(p)) return file(e->file_id);
  if (auto* e = as<events::FolderCreated>(p)) return EntryTask{K::Folder, e->folder_id, false};
  if (auto* e = as<events::FolderRenamed>(p)) return EntryTask{K::Folder, e->folder_id, true};
  if (auto* e = as<events::FolderMoved>(p)) return EntryTask{K::Folder, e->folder_id, true};
  if (auto* e = as<events::FolderTrashed>(p)) return EntryTask{K::Folder, e->folder_id, true};
  if (auto* e = as<events::FolderRestored>(p)) return EntryTask{K::Folder, e->folder_id, true};
  if (auto* e = as<events::FolderPurged>(p)) return EntryTask{K::RemoveFolder, e->folder_id, false};
  if (as<events::WorkspaceUpdated>(p)) return EntryTask{K::WholeSpace, {}, true};
  return {};
}

// The conversation whose documents the event changes, or none.
std::optional<std::string> conversation_task(const events::Payload& p) {
  if (auto* e = as<events::ConversationCreated>(p)) return e->conversation_id;
  if (auto* e = as<events::ConversationUpdated>(p)) return e->conversation_id;
  if (auto* e = as<events::ConversationDeleted>(p)) return e->conversation_id;
  if (auto* e = as<events::ConversationBranched>(p)) return e->conversation_id;
  if (auto* e = as<events::ConversationParticipantAdded>(p)) return e->conversation_id;
  if (auto* e = as<events::ConversationParticipantLeft>(p)) return e->conversation_id;
  if (auto* e = as<events::ConversationParticipantRemoved>(p)) return e->conversation_id;
  if (auto* e = as<events::ConversationParticipantRevoked>(p)) return e->conversation_id;
  if (auto* e = as<events::ConversationVisibilityChanged>(p)) return e->conversation_id;
  if (auto* e = as<events::ConversationMessageEdited>(p)) return e->conversation_id;
  if (auto* e = as<events::ConversationMessageDeleted>(p)) return e->conversation_id;
  if (auto* e = as<events::ConversationPseudonymised>(p)) return e->conversation_id;
  if (auto* e = as<events::ConversationMessagePosted>(p)) return e->conversation_id;
  return std::nullopt;
}

}  // namespace

AppError index_error_to_app_error(const index::IndexError& error) {
  return AppError::make(500, "internal", error.message);
}

Result<index::IndexLanguage> organisation_index_language(const AppState& state, std::string_view organisation_id) {
  auto organisation = state.stores.organisations->get_organisation(organisation_id);
  if (!organisation) return std::unexpected(store_failure(std::move(organisation.error())));
  if (!*organisation || !(*organisation)->default_locale) return index::IndexLanguage{0};
  return static_cast<index::IndexLanguage>(*(*organisation)->default_locale);
}

std::string entry_path_label(const FolderChain& chain) {
  std::string label;
  for (const FolderRecord& folder : chain) {
    if (!label.empty()) label += " / ";
    label += folder.name;
  }
  return label;
}

Result<std::vector<IndexDocument>> file_documents(const AppState& state, std::string_view organisation_id,
                                                  std::string_view workspace_id, std::string_view file_id) {
  std::vector<IndexDocument> docs;
  auto file = state.stores.content->get_file(organisation_id, workspace_id, file_id);
  if (!file) return std::unexpected(store_failure(std::move(file.error())));
  if (!*file) return docs;
  auto space = space_exists(state, organisation_id, workspace_id);
  if (!space) return std::unexpected(std::move(space.error()));
  if (!*space) return docs;
  auto chain = parent_chain(state, organisation_id, workspace_id, (*file)->parent_id);
  if (!chain) return std::unexpected(std::move(chain.error()));
  auto language = organisation_index_language(state, organisation_id);
  if (!language) return std::unexpected(std::move(language.error()));
  const FileRecord& record = **file;
  docs.push_back(entry_document(record, index::DocumentKind::File, "file:" + record.id, *chain, *language));
  if (record.served_version_id && record.served_version) {
    auto text = state.stores.content->get_search_text(organisation_id, record.id, *record.served_version_id);
    if (!text) return std::unexpected(store_failure(std::move(text.error())));
    if (*text) {
      IndexDocument content = docs.front();
      content.id = "content:" + record.id;
      content.kind = index::DocumentKind::FileContent;
      content.title.clear();
      content.path.clear();
      content.body = std::move(**text);
      content.revision = static_cast<std::uint64_t>(std::max(*record.served_version, 0));
      docs.push_back(std::move(content));
    }
  }
  return docs;
}

Result<std::optional<IndexDocument>> search_folder_document(const AppState& state, std::string_view organisation_id,
                                                            std::string_view workspace_id,
                                                            std::string_view folder_id) {
  auto folder = state.stores.content->get_folder(organisation_id, workspace_id, folder_id);
  if (!folder) return std::unexpected(store_failure(std::move(folder.error())));
  if (!*folder) return std::optional<IndexDocument>();
  auto space = space_exists(state, organisation_id, workspace_id);
  if (!space) return std::unexpected(std::move(space.error()));
  if (!*space) return std::optional<IndexDocument>();
  auto chain = parent_chain(state, organisation_id, workspace_id, (*folder)->parent_id);
  if (!chain) return std::unexpected(std::move(chain.error()));
  auto language = organisation_index_language(state, organisation_id);
  if (!language) return std::unexpected(std::move(language.error()));
  return std::optional<IndexDocument>(
      entry_document(**folder, index::DocumentKind::Folder, "folder:" + (*folder)->id, *chain, *language));
}

Result<std::vector<index::SubtreeEntry>> collect_folder_subtree(const AppState& state,
                                                               std::string_view organisation_id,
                                                               std::string_view workspace_id,
                                                               std::string_view folder_id) {
  std::vector<index::SubtreeEntry> answer;
  std::vector<std::string> stack{std::string(folder_id)};
  while (!stack.empty()) {
    const std::string parent = std::move(stack.back());
    stack.pop_back();
    std::optional<store::ListingCursor> after;
    while (true) {
      auto rows = state.stores.content->list_children(organisation_id, workspace_id, parent, after, kChildPage);
      if (!rows) return std::unexpected(store_failure(std::move(rows.error())));
      for (const EntryRow& row : *rows) {
        const bool is_folder = row.kind == EntryKind::Folder;
        answer.push_back(index::SubtreeEntry{is_folder, row.id});
        if (is_folder) stack.push_back(row.id);
      }
      if (rows->size() < kChildPage) break;
      const EntryRow& last = rows->back();
      after = store::ListingCursor{last.kind, last.name_key, last.id};
    }
  }
  return answer;
}

Result<void> search_reindex_entry(const AppState& state, index::OrgIndex& index, std::string_view organisation_id,
                                  std::string_view workspace_id, std::string_view file_id) {
  for (const std::string& id : {"file:" + std::string(file_id), "content:" + std::string(file_id)}) {
    if (auto deleted = index::index_delete_document(index, id); !deleted)
      return std::unexpected(index_error_to_app_error(deleted.error()));
  }
  auto docs = file_documents(state, organisation_id, workspace_id, file_id);
  if (!docs) return std::unexpected(std::move(docs.error()));
  for (const IndexDocument& doc : *docs) {
    if (auto written = index::index_upsert_document(index, doc); !written)
      return std::unexpected(index_error_to_app_error(written.error()));
  }
  return {};
}

Result<void> reindex_subtree(const AppState& state, index::OrgIndex& index, std::string_view organisation_id,
                             std::string_view workspace_id, std::string_view folder_id) {
  // The walk works in index errors; a store failure travels as one and is reported
  // with its text.
  const std::string org(organisation_id);
  const std::string space(workspace_id);
  index::SubtreeSource source{
      .walk = [&](std::string_view folder) -> index::IndexResult<std::vector<index::SubtreeEntry>> {
        auto entries = collect_folder_subtree(state, org, space, folder);
        if (!entries) return std::unexpected(as_index_error(entries.error()));
        return std::move(*entries);
      },
      .reindex_file = [&](index::OrgIndex& target, std::string_view file_id) -> index::IndexResult<> {
        auto done = search_reindex_entry(state, target, org, space, file_id);
        if (!done) return std::unexpected(as_index_error(done.error()));
        return {};
      },
      .folder_document = [&](std::string_view folder) -> index::IndexResult<std::optional<IndexDocument>> {
        auto doc = search_folder_document(state, org, space, folder);
        if (!doc) return std::unexpected(as_index_error(doc.error()));
        return std::move(*doc);
      }};
  auto done = index::search_reindex_subtree(index, source, folder_id);
  if (!done) return std::unexpected(index_error_to_app_error(done.error()));
  return {};
}

Result<void> search_index_apply_event(const AppState& state, const events::EventEnvelope& envelope) {
  if (!state.search_indexes) return {};
  if (envelope.organisation_id.empty()) return {};
  if (auto conversation = conversation_task(envelope.payload)) {
    auto opened = index::index_open_current(*state.search_indexes, envelope.organisation_id);
    if (!opened) return std::unexpected(index_error_to_app_error(opened.error()));
    if (auto done = reindex_conversation(state, **opened, envelope.organisation_id, *conversation); !done) return done;
    if (auto committed = index::index_commit(**opened); !committed)
      return std::unexpected(index_error_to_app_error(committed.error()));
    return {};
  }
  const EntryTask task = entry_task(envelope.payload);
  if (task.kind == EntryTask::Kind::None || envelope.workspace_id.empty()) return {};
  const std::string& org = envelope.organisation_id;
  const std::string& space = envelope.workspace_id;
  auto opened = index::index_open_current(*state.search_indexes, org);
  if (!opened) return std::unexpected(index_error_to_app_error(opened.error()));
  index::OrgIndex& index = **opened;
  Result<void> done;
  switch (task.kind) {
    case EntryTask::Kind::File:
      done = search_reindex_entry(state, index, org, space, task.id);
      break;
    case EntryTask::Kind::Folder: {
      if (auto deleted = index::index_delete_document(index, "folder:" + task.id); !deleted)
        return std::unexpected(index_error_to_app_error(deleted.error()));
      auto doc = search_folder_document(state, org, space, task.id);
      if (!doc) return std::unexpected(std::move(doc.error()));
      if (*doc) {
        if (auto written = index::index_upsert_document(index, **doc); !written)
          return std::unexpected(index_error_to_app_error(written.error()));
      }
      if (task.subtree) done = reindex_subtree(state, index, org, space, task.id);
      break;
    }
    case EntryTask::Kind::RemoveFolder:
      if (auto deleted = index::index_delete_document(index, "folder:" + task.id); !deleted)
        return std::unexpected(index_error_to_app_error(deleted.error()));
      break;
    case EntryTask::Kind::WholeSpace:
      done = reindex_subtree(state, index, org, space, kRootFolderId);
      break;
    case EntryTask::Kind::None:
      break;
  }
  if (!done) return done;
  if (auto committed = index::index_commit(index); !committed)
    return std::unexpected(index_error_to_app_error(committed.error()));
  return {};
}

}  // namespace rux::fulltext
