#include "core/domain/spaces/space_list.hpp"

#include <algorithm>
#include <map>

#include "base/page_cursor.hpp"
#include "core/app_state.hpp"
#include "core/identity/principal.hpp"
#include "core/store/workspace_store.hpp"

namespace rux {

Result<WorkspaceIdSet> deleted_workspace_ids(const AppState&, std::span<const WorkspaceRecord> records) {
  WorkspaceIdSet deleted;
  for (const WorkspaceRecord& w : records)
    if (w.deletion) deleted.insert(w.id);
  // The share spaces of deleted parents join the set here with the sharing store's
  // links; without app links there are none.
  return deleted;
}

Result<std::vector<WorkspaceRecord>> list_organisation_workspaces(const AppState& state,
                                                                  std::string_view organisation_id) {
  auto records = state.stores.workspaces->list_workspaces(organisation_id);
  if (!records) return std::unexpected(store::store_error_to_app_error(std::move(records.error())));
  auto deleted = deleted_workspace_ids(state, *records);
  if (!deleted) return std::unexpected(std::move(deleted.error()));
  std::erase_if(*records, [&](const WorkspaceRecord& w) { return deleted->contains(w.id); });
  return std::move(*records);
}

Result<store::PageRequest> parse_page_request(std::optional<std::int32_t> limit,
                                              std::optional<std::string_view> cursor) {
  const std::int32_t n = limit.value_or(kDefaultPageLimit);
  if (n < 1 || n > kMaxPageLimit)
    return std::unexpected(
        AppError::make(422, "validation_failed", "limit must be between 1 and 100").with_field("limit"));
  store::PageRequest page{std::nullopt, static_cast<std::uint32_t>(n)};
  if (cursor && !cursor->empty()) {
    auto after = decode_cursor(*cursor);
    // This list names the parameter at fault.
    if (!after) return std::unexpected(std::move(after.error()).with_field("cursor"));
    page.cursor = std::move(*after);
  }
  return page;
}

Result<WorkspacePage> list_workspaces_page(const AppState& state, const Principal& caller,
                                           std::string_view organisation_id, const WorkspaceListRequest& request) {
  if (auto match = ensure_organisation_match(caller, organisation_id); !match)
    return std::unexpected(std::move(match.error()));
  auto page = parse_page_request(request.limit, request.cursor);
  if (!page) return std::unexpected(std::move(page.error()));

  const bool same_organisation = caller.organisation_id() == organisation_id;
  const bool sees_all = caller.acts_as_platform_admin() ||
                        (same_organisation && (caller.user.role == UserRole::Owner || caller.user.role == UserRole::Admin));
  std::map<std::string, WorkspaceRole, std::less<>> roles;
  if (same_organisation) {
    auto memberships = state.stores.workspaces->list_user_memberships(organisation_id, caller.user_id());
    if (!memberships) return std::unexpected(store::store_error_to_app_error(std::move(memberships.error())));
    for (const WorkspaceMemberRecord& m : *memberships) roles.emplace(m.workspace_id, m.workspace_role);
  }

  auto records = state.stores.workspaces->list_workspaces(organisation_id);
  if (!records) return std::unexpected(store::store_error_to_app_error(std::move(records.error())));
  auto deleted = deleted_workspace_ids(state, *records);
  if (!deleted) return std::unexpected(std::move(deleted.error()));

  std::vector<const WorkspaceRecord*> kept;
  for (const WorkspaceRecord& w : *records) {
    if (deleted->contains(w.id)) continue;
    if (!sees_all && !roles.contains(w.id)) continue;
    if (w.status != WorkspaceStatus::Active && !request.include_archived) continue;
    if (page->cursor && !(w.id > *page->cursor)) continue;
    kept.push_back(&w);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const auto* a, const auto* b) { return a->id < b->id; });
  if (kept.size() > page->limit + 1) kept.resize(page->limit + 1);

  auto shared = shared_import_workspace_ids(state, organisation_id);
  if (!shared) return std::unexpected(std::move(shared.error()));
  WorkspacePage out;
  for (const WorkspaceRecord* w : kept) {
    auto count = state.stores.workspaces->count_members(organisation_id, w->id);
    if (!count) return std::unexpected(store::store_error_to_app_error(std::move(count.error())));
    const auto role = roles.find(w->id);
    out.items.push_back(workspace_view(*w, shared->contains(w->id),
                                       role == roles.end() ? std::nullopt : std::optional(role->second), *count, {},
                                       std::nullopt));
  }
  if (out.items.size() > page->limit) {
    out.items.resize(page->limit);
    out.next_cursor = encode_cursor(out.items.back().id);
  }
  return out;
}

}  // namespace rux
