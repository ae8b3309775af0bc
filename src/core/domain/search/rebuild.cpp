#include "core/domain/search/rebuild.hpp"

#include <charconv>
#include <fstream>
#include <set>
#include <sstream>

#include "base/unicode_text.hpp"
#include "core/app_state.hpp"
#include "core/domain/search/conversations.hpp"
#include "core/domain/search/documents.hpp"
#include "core/store/conversation_store.hpp"
#include "core/store/user_store.hpp"
#include "core/domain/search/text_extraction.hpp"
#include "core/store/organisation_store.hpp"
#include "core/store/store_error.hpp"
#include "core/store/workspace_store.hpp"

namespace rux::fulltext {
namespace {

namespace fs = std::filesystem;

RebuildError from_index(index::IndexError error) { return RebuildError{std::move(error), std::nullopt}; }
RebuildError from_app(AppError error) { return RebuildError{std::nullopt, std::move(error)}; }

// Generation numbers of the folder's entries, with their names.
RebuildResult<std::vector<std::pair<std::uint64_t, fs::path>>> generations(const fs::path& dir) {
  std::vector<std::pair<std::uint64_t, fs::path>> found;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::unexpected(from_index(index::IndexError::io(ec.message())));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(from_index(index::IndexError::io(ec.message())));
    const std::string name = it->path().filename().string();
    if (auto n = index::parse_generation_name(name)) found.emplace_back(*n, it->path());
  }
  if (ec) return std::unexpected(from_index(index::IndexError::io(ec.message())));
  return found;
}

RebuildResult<> write_all(index::OrgIndex& target, const std::vector<index::IndexDocument>& docs) {
  for (const index::IndexDocument& doc : docs) {
    if (auto written = index::index_upsert_document(target, doc); !written)
      return std::unexpected(from_index(written.error()));
  }
  return {};
}

RebuildResult<> index_space(const AppState& state, index::OrgIndex& target, std::string_view organisation_id,
                            std::string_view workspace_id) {
  auto entries = collect_folder_subtree(state, organisation_id, workspace_id, kRootFolderId);
  if (!entries) return std::unexpected(from_app(std::move(entries.error())));
  for (const index::SubtreeEntry& entry : *entries) {
    if (entry.is_folder) {
      auto doc = search_folder_document(state, organisation_id, workspace_id, entry.id);
      if (!doc) return std::unexpected(from_app(std::move(doc.error())));
      if (*doc) {
        if (auto written = write_all(target, {**doc}); !written) return written;
      } else if (auto deleted = index::index_delete_document(target, "folder:" + entry.id); !deleted) {
        return std::unexpected(from_index(deleted.error()));
      }
      continue;
    }
    auto docs = file_documents(state, organisation_id, workspace_id, entry.id);
    if (!docs) return std::unexpected(from_app(std::move(docs.error())));
    if (auto written = write_all(target, *docs); !written) return written;
  }
  for (const index::SubtreeEntry& entry : *entries) {
    if (entry.is_folder) continue;
    if (auto queued = queue_text_extraction(state, organisation_id, workspace_id, entry.id); !queued)
      return std::unexpected(from_app(std::move(queued.error())));
  }
  return {};
}

// Every conversation of the organisation, by the people who started them, each once
// in id order.
RebuildResult<std::vector<std::string>> organisation_conversations(const AppState& state,
                                                                   std::string_view organisation_id) {
  std::set<std::string> ids;
  store::PageRequest page{.cursor = std::nullopt, .limit = 100};
  while (true) {
    auto users = state.stores.users->list_users(organisation_id, std::nullopt, page);
    if (!users) return std::unexpected(from_app(store::store_error_to_app_error(std::move(users.error()))));
    for (const UserRecord& user : users->items) {
      auto theirs = state.stores.conversations->list_user_conversations(organisation_id, user.id);
      if (!theirs) return std::unexpected(from_app(store::store_error_to_app_error(std::move(theirs.error()))));
      for (const ConversationRecord& conversation : *theirs) ids.insert(conversation.id);
    }
    if (!users->next_cursor) break;
    page.cursor = std::move(users->next_cursor);
  }
  return std::vector<std::string>(ids.begin(), ids.end());
}

// The checkpoint's number: white space around it, an optional "+", then decimal digits
// within 64 bits.
std::optional<std::uint64_t> parse_checkpoint(std::string_view text) {
  text = trim_white_space(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string RebuildError::text() const {
  if (index) return index->message;
  if (app) return app->message;
  return "the rebuild failed";
}

RebuildResult<> rebuild_organisation_index(const AppState& state, index::SearchIndexes& indexes,
                                           std::string_view organisation_id) {
  if (auto checked = index::check_index_org_id(organisation_id); !checked)
    return std::unexpected(from_index(checked.error()));
  const fs::path org_dir = index::index_org_dir(indexes.root(), organisation_id);
  std::error_code ec;
  fs::create_directories(org_dir, ec);
  if (ec) return std::unexpected(from_index(index::IndexError::io(ec.message())));
  auto before = generations(org_dir);
  if (!before) return std::unexpected(std::move(before.error()));
  std::uint64_t highest = 0;
  for (const auto& [n, path] : *before) highest = std::max(highest, n);
  const std::string name = "g" + std::to_string(highest + 1);
  auto opened = index::index_open_dir(org_dir / name);
  if (!opened) return std::unexpected(from_index(opened.error()));
  index::OrgIndex& target = **opened;

  auto spaces = state.stores.workspaces->list_workspaces(organisation_id);
  if (!spaces) return std::unexpected(from_app(store::store_error_to_app_error(std::move(spaces.error()))));
  for (const WorkspaceRecord& space : *spaces) {
    if (auto done = index_space(state, target, organisation_id, space.id); !done) return done;
  }

  auto conversations = organisation_conversations(state, organisation_id);
  if (!conversations) return std::unexpected(std::move(conversations.error()));
  for (const std::string& id : *conversations) {
    if (auto done = reindex_conversation(state, target, organisation_id, id); !done)
      return std::unexpected(from_app(std::move(done.error())));
  }

  if (auto closed = index::index_close_writer(target); !closed) return std::unexpected(from_index(closed.error()));
  if (auto written = index::write_file_atomically(org_dir / "current", name); !written)
    return std::unexpected(from_index(index::IndexError::io(written.error().message())));
  index::index_replace_open(indexes, organisation_id, std::move(*opened));

  auto after = generations(org_dir);
  if (!after) return std::unexpected(std::move(after.error()));
  for (const auto& [n, path] : *after) {
    if (n == highest + 1) continue;
    fs::remove_all(path, ec);
    if (ec) return std::unexpected(from_index(index::IndexError::io(ec.message())));
  }
  return {};
}

RebuildResult<> search_backfill(const AppState& state, index::SearchIndexes& indexes) {
  const fs::path checkpoint = indexes.root() / "checkpoint";
  std::ifstream in(checkpoint, std::ios::binary);
  if (in) {
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::unexpected(from_index(index::IndexError::io("cannot read the checkpoint")));
    const auto value = parse_checkpoint(text.str());
    if (!value)
      return std::unexpected(
          from_index(index::IndexError{index::IndexErrorKind::Corrupt, "the checkpoint isn't a number"}));
    if (*value == 1) return {};
  } else {
    std::error_code ec;
    if (fs::exists(checkpoint, ec) || (ec && ec != std::errc::no_such_file_or_directory))
      return std::unexpected(from_index(index::IndexError::io("cannot read the checkpoint")));
  }
  store::PageRequest page{.cursor = std::nullopt, .limit = 100};
  while (true) {
    auto organisations = state.stores.organisations->list_organisations(page);
    if (!organisations)
      return std::unexpected(from_app(store::store_error_to_app_error(std::move(organisations.error()))));
    for (const OrganisationRecord& organisation : organisations->items) {
      if (auto rebuilt = rebuild_organisation_index(state, indexes, organisation.id); !rebuilt) return rebuilt;
      if (auto trimmed = index::index_trim_writers(indexes); !trimmed)
        return std::unexpected(from_index(trimmed.error()));
    }
    if (!organisations->next_cursor) break;
    page.cursor = std::move(organisations->next_cursor);
  }
  if (auto written = index::index_write_checkpoint(indexes.root(), 1); !written)
    return std::unexpected(from_index(written.error()));
  return {};
}

void mark_index_stale(const index::SearchIndexes& indexes) { (void)index::index_write_checkpoint(indexes.root(), 0); }

}  // namespace rux::fulltext
