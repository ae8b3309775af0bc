#include "core/domain/files/entry_list.hpp"

#include <algorithm>
#include <charconv>

#include "base/page_cursor.hpp"
#include "base/record_codec_impl.hpp"
#include "core/app_state.hpp"
#include "core/domain/files/connector_ids.hpp"
#include "core/domain/reach/reachable_space.hpp"
#include "core/store/content_rules.hpp"
#include "core/store/content_store.hpp"

RUX_RECORD_CODEC(rux::EntryPosition)

namespace rux {
namespace {

AppError invalid_cursor() { return AppError::make(422, "validation_failed", "invalid cursor"); }

// "o:" then decimal digits, an optional "+" before them; anything else, or a
// number past 64 bits, is no offset.
std::optional<std::uint64_t> read_offset(std::string_view text) {
  if (!text.starts_with("o:")) return std::nullopt;
  text.remove_prefix(2);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A caller who reads here only through a write-only grant sees what their
// spaces wrote.
Result<std::vector<EntryRow>> drop_box_rows(const AppState& state, const WorkspaceAccess& access,
                                            std::string_view organisation_id, std::string_view workspace_id,
                                            std::string_view folder_id) {
  std::vector<EntryRow> kept;
  std::optional<store::ListingCursor> after;
  constexpr std::size_t kPage = 500;
  while (kept.size() < kMaxDropBoxListing) {
    auto rows = state.stores.content->list_children(organisation_id, workspace_id, folder_id, after, kPage);
    if (!rows) return std::unexpected(store::store_error_to_app_error(std::move(rows.error())));
    for (EntryRow& row : *rows) {
      if (kept.size() >= kMaxDropBoxListing) break;
      auto seen = load_entry_in_reach(state, access, row.id, row.kind == EntryKind::Folder ? "folder" : "file");
      if (seen) {
        kept.push_back(std::move(row));
      } else if (seen.error().status != 404) {
        return std::unexpected(std::move(seen.error()));
      }
    }
    if (rows->size() < kPage) break;
    const EntryRow& last = rows->back();
    after = store::ListingCursor{last.kind, last.name_key, last.id};
  }
  return kept;
}

}  // namespace

EntryPosition entry_position_of(EntryKind kind, std::string_view name_key, std::string_view id) {
  return EntryPosition{static_cast<std::int8_t>(store::entry_kind_number(kind)), std::string(name_key),
                       std::string(id)};
}

std::string write_entry_position(const EntryPosition& position) { return write_record(position); }

std::optional<EntryPosition> read_entry_position(std::string_view text) {
  auto position = read_record<EntryPosition>(text);
  if (!position) return std::nullopt;
  return std::move(*position);
}

std::strong_ordering listing_row_order(EntrySort sort, SortOrder order, const EntryRow& a, const EntryRow& b) {
  if (auto kinds = store::entry_kind_number(a.kind) <=> store::entry_kind_number(b.kind); kinds != 0) return kinds;
  std::strong_ordering key = std::strong_ordering::equal;
  switch (sort) {
    case EntrySort::Name: key = a.name_key <=> b.name_key; break;
    case EntrySort::UpdatedAt:
      key = std::pair(a.updated_at.seconds, a.updated_at.nanos) <=> std::pair(b.updated_at.seconds, b.updated_at.nanos);
      break;
    case EntrySort::Size: key = a.size_bytes.value_or(0) <=> b.size_bytes.value_or(0); break;
  }
  if (key != 0) return order == SortOrder::Desc ? 0 <=> key : key;
  return a.id <=> b.id;
}

std::pair<std::vector<EntryRow>, std::optional<std::string>> cut_listing_page(std::vector<EntryRow> rows,
                                                                              std::size_t limit) {
  if (rows.size() <= limit) return {std::move(rows), std::nullopt};
  rows.resize(limit);
  const EntryRow& last = rows.back();
  std::string position = write_entry_position(entry_position_of(last.kind, last.name_key, last.id));
  return {std::move(rows), std::move(position)};
}

Result<EntryList> files_list_folder(const AppState& state, const Principal& caller, std::string_view organisation_id,
                                    std::string_view workspace_id, const ListFolderRequest& request) {
  auto access = resolve_reachable_space(state, caller, organisation_id, workspace_id, WorkspaceAction::ReadContent,
                                        /*drop_box_operation=*/true);
  if (!access) return std::unexpected(std::move(access.error()));
  // A drive folder is listed at its provider; this build mounts none, so a
  // drive id names no folder to list.
  auto drive = resolve_connector_location(state, organisation_id, workspace_id, request.folder_id);
  if (!drive) {
    if (drive.error().status == 404) return std::unexpected(AppError::not_found("folder"));
    return std::unexpected(std::move(drive.error()));
  }
  if (*drive) return std::unexpected(AppError::not_found("folder"));

  EntryList list;
  if (reads_as_drop_box(*access)) {
    // Only their own entries, in name order, on one page.
    if (request.folder_id != kRootFolderId) {
      if (auto seen = load_entry_in_reach(state, *access, request.folder_id, "folder"); !seen)
        return std::unexpected(std::move(seen.error()));
      auto folder = state.stores.content->get_folder(organisation_id, workspace_id, request.folder_id);
      if (!folder) return std::unexpected(store::store_error_to_app_error(std::move(folder.error())));
      if (!*folder || (*folder)->status == FileStatus::Trashed) return std::unexpected(AppError::not_found("folder"));
      FolderChain own{**folder};
      list.parent = rux_folder_view(own, access->record.name, *access);
      list.path = entry_path_segments(access->record.name, own);
    } else {
      list.path = entry_path_segments(access->record.name, {});
    }
    auto rows = drop_box_rows(state, *access, organisation_id, workspace_id, request.folder_id);
    if (!rows) return std::unexpected(std::move(rows.error()));
    for (const EntryRow& row : *rows) list.items.push_back(listing_item_view(row));
    return list;
  }

  auto chain = load_folder_entry(state, organisation_id, workspace_id, request.folder_id);
  if (!chain) return std::unexpected(std::move(chain.error()));
  list.path = entry_path_segments(access->record.name, *chain);
  if (!chain->empty()) list.parent = rux_folder_view(*chain, access->record.name, *access);

  const std::uint32_t limit = request.limit.value_or(kDefaultListingLimit);
  if (limit < 1 || limit > kMaxListingLimit)
    return std::unexpected(
        AppError::make(422, "validation_failed", "limit must be between 1 and " + std::to_string(kMaxListingLimit)));
  std::optional<std::string> resume;
  if (request.cursor && !request.cursor->empty()) {
    auto text = decode_cursor(*request.cursor);
    if (!text) return std::unexpected(std::move(text.error()));
    resume = std::move(*text);
  }

  std::vector<EntryRow> page;
  std::optional<std::string> next;
  if (request.sort == EntrySort::Name && request.order == SortOrder::Asc) {
    std::optional<store::ListingCursor> after;
    if (resume) {
      const auto position = read_entry_position(*resume);
      if (!position) return std::unexpected(invalid_cursor());
      after = store::ListingCursor{store::entry_kind_from_number(position->kind), position->name_key, position->id};
    }
    auto rows = state.stores.content->list_children(organisation_id, workspace_id, request.folder_id, after,
                                                    std::size_t{limit} + 1);
    if (!rows) return std::unexpected(store::store_error_to_app_error(std::move(rows.error())));
    std::tie(page, next) = cut_listing_page(std::move(*rows), limit);
  } else {
    std::uint64_t offset = 0;
    if (resume) {
      const auto read = read_offset(*resume);
      if (!read) return std::unexpected(invalid_cursor());
      offset = *read;
    }
    auto rows = state.stores.content->list_children(organisation_id, workspace_id, request.folder_id, std::nullopt,
                                                    kMaxSortedListing + 1);
    if (!rows) return std::unexpected(store::store_error_to_app_error(std::move(rows.error())));
    if (rows->size() > kMaxSortedListing)
      return std::unexpected(AppError::make(
          422, "sort_unavailable",
          "folders with more than " + std::to_string(kMaxSortedListing) + " entries can only be sorted by name"));
    std::stable_sort(rows->begin(), rows->end(), [&](const EntryRow& a, const EntryRow& b) {
      return listing_row_order(request.sort, request.order, a, b) < 0;
    });
    const std::uint64_t total = rows->size();
    const std::uint64_t from = std::min(offset, total);
    const std::uint64_t to = std::min(from + limit, total);
    page.assign(std::make_move_iterator(rows->begin() + static_cast<std::ptrdiff_t>(from)),
                std::make_move_iterator(rows->begin() + static_cast<std::ptrdiff_t>(to)));
    if (offset + limit < total) next = "o:" + std::to_string(offset + limit);
  }
  for (const EntryRow& row : page) list.items.push_back(listing_item_view(row));
  if (next) list.next_cursor = encode_cursor(*next);
  return list;
}

}  // namespace rux
