// Lists of an organisation's spaces, which never show a deleted space, and the space
// list route's page (listSpaces).
//
//   deleted_workspace_ids         the deleted spaces among records (and, once app links
//                                 exist, the share spaces of deleted parents)
//   list_organisation_workspaces  the live spaces, in id order; the space graph is
//                                 built from this list, so it never holds a deleted space
//   list_workspaces_page          the spaces the caller may see: all of them for
//                                 organisation owners and admins and platform admins,
//                                 else the caller's own; archived ones only when asked
//
// Pages run in id order; the cursor is base64url without padding of {"k":"<last id>"}.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "base/record_codec.hpp"
#include "core/domain/spaces/space_view.hpp"
#include "core/store/page.hpp"

namespace rux {

using WorkspaceIdSet = std::set<std::string, std::less<>>;

[[nodiscard]] Result<WorkspaceIdSet> deleted_workspace_ids(const AppState& state,
                                                           std::span<const WorkspaceRecord> records);
// Blocking: one store read.
[[nodiscard]] Result<std::vector<WorkspaceRecord>> list_organisation_workspaces(const AppState& state,
                                                                                std::string_view organisation_id);

inline constexpr std::int32_t kDefaultPageLimit = 25;
inline constexpr std::int32_t kMaxPageLimit = 100;

// `limit` 25 when absent, else 1 to 100 (422 "limit must be between 1 and 100"); an
// empty cursor counts as none.
[[nodiscard]] Result<store::PageRequest> parse_page_request(std::optional<std::int32_t> limit,
                                                            std::optional<std::string_view> cursor);

struct WorkspaceListRequest {
  bool include_archived = false;
  std::optional<std::int32_t> limit;
  std::optional<std::string> cursor;
};

struct WorkspacePage {
  std::vector<WorkspaceView> items;
  std::optional<std::string> next_cursor;  // left out on the last page
};
constexpr auto describe(codec::Tag<WorkspacePage>) {
  return codec::record("WorkspacePage", codec::field("items", &WorkspacePage::items),
                       codec::field("next_cursor", &WorkspacePage::next_cursor).omit_if_none());
}

// Blocking: the caller's memberships, every space record of the organisation, and one
// member count per space of the page.
[[nodiscard]] Result<WorkspacePage> list_workspaces_page(const AppState& state, const Principal& caller,
                                                         std::string_view organisation_id,
                                                         const WorkspaceListRequest& request);

}  // namespace rux
