#include "core/domain/files/entry_search.hpp"

#include <boost/json/object.hpp>

#include "base/page_cursor.hpp"
#include "base/record_codec_impl.hpp"
#include "base/unicode_text.hpp"
#include "base/utf8.hpp"
#include "core/app_state.hpp"
#include "core/domain/files/entry_list.hpp"
#include "core/domain/files/entry_names.hpp"
#include "core/domain/files/folder_operations.hpp"
#include "core/domain/files/upload_file.hpp"
#include "core/domain/reach/reachable_space.hpp"
#include "core/store/content_rules.hpp"
#include "core/store/content_store.hpp"

RUX_RECORD_CODEC(rux::EntrySearchPage)

namespace rux {
namespace {

AppError query_length_error(std::string_view reason) {
  return AppError::validation("q", reason, "q must have 1-100 characters");
}

// The row as the store holds it now, or none when it is gone or in the trash.
Result<std::optional<EntryRow>> fresh_row(const AppState& state, std::string_view organisation_id,
                                          std::string_view workspace_id, const store::NameMatch& match) {
  if (match.kind == EntryKind::Folder) {
    auto folder = state.stores.content->get_folder(organisation_id, workspace_id, match.id);
    if (!folder) return std::unexpected(store::store_error_to_app_error(std::move(folder.error())));
    if (!*folder || (*folder)->status == FileStatus::Trashed) return std::optional<EntryRow>();
    return std::optional<EntryRow>(folder_listing_row(**folder));
  }
  auto file = state.stores.content->get_file(organisation_id, workspace_id, match.id);
  if (!file) return std::unexpected(store::store_error_to_app_error(std::move(file.error())));
  if (!*file || (*file)->status == FileStatus::Trashed) return std::optional<EntryRow>();
  return std::optional<EntryRow>(file_listing_row(**file));
}

}  // namespace

std::string search_term(std::string_view trimmed_query) {
  std::string key = entry_name_key(trimmed_query);
  std::size_t chars = 0;
  std::size_t i = 0;
  while (i < key.size() && chars < kWordPrefixChars) {
    std::size_t len = 1;
    (void)utf8_char_at(key, i, len);
    i += len;
    ++chars;
  }
  key.resize(i);
  return key;
}

Result<EntrySearchPage> files_search_entries(const AppState& state, const Principal& caller,
                                             std::string_view organisation_id, std::string_view workspace_id,
                                             std::string_view q, const store::PageRequest& page) {
  auto access = resolve_reachable_space(state, caller, organisation_id, workspace_id, WorkspaceAction::ReadContent,
                                        /*drop_box_operation=*/true);
  if (!access) return std::unexpected(std::move(access.error()));
  const std::string_view trimmed = trim_white_space(q);
  if (trimmed.empty()) return std::unexpected(query_length_error("required"));
  if (count_scalars(trimmed) > kMaxSearchQueryChars) {
    boost::json::object details;
    details["max"] = kMaxSearchQueryChars;
    return std::unexpected(query_length_error("too_long").with_details(std::move(details)));
  }
  const std::string term = search_term(trimmed);
  std::optional<store::NameCursor> after;
  if (page.cursor) {
    const auto position = read_entry_position(*page.cursor);
    if (!position) return std::unexpected(AppError::make(422, "validation_failed", "invalid cursor"));
    after = store::NameCursor{position->name_key, position->id};
  }
  auto matches = state.stores.content->search_entry_names(organisation_id, workspace_id, term, after,
                                                          std::size_t{page.limit} + 1);
  if (!matches) return std::unexpected(store::store_error_to_app_error(std::move(matches.error())));

  EntrySearchPage answer;
  const bool more = matches->size() > page.limit;
  if (more) matches->resize(page.limit);
  for (const store::NameMatch& match : *matches) {
    const bool folder = match.kind == EntryKind::Folder;
    // A caller who reads only what their spaces wrote finds nothing else by
    // name.
    if (auto seen = load_entry_in_reach(state, *access, match.id, folder ? "folder" : "file"); !seen) {
      if (seen.error().status == 404) continue;
      return std::unexpected(std::move(seen.error()));
    }
    auto row = fresh_row(state, organisation_id, workspace_id, match);
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) continue;
    auto chain = load_folder_entry(state, organisation_id, workspace_id, (*row)->parent_id);
    if (!chain) continue;
    EntryListItem item = listing_item_view(**row);
    item.path = entry_path_segments(access->record.name, *chain);
    answer.items.push_back(std::move(item));
  }
  if (more) {
    const store::NameMatch& last = matches->back();
    answer.next_cursor = encode_cursor(write_entry_position(entry_position_of(last.kind, last.name_key, last.id)));
  }
  return answer;
}

}  // namespace rux
