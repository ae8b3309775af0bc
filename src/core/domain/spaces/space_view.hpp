// The space as every space route answers it (WorkspaceView), built for one caller from
// a resolved access: the member count, the caller's role, whether they may see the
// content, the organisation admins who joined lately (for callers who may read the
// details), and the zone its schedules fire in.
//
// Through the answer writer every key holding `workspace` appears under both
// spellings (`space_role` beside `workspace_role`, `parent_space_id` beside
// `parent_workspace_id`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "base/record_codec.hpp"
#include "base/time.hpp"
#include "core/domain/spaces/space_access.hpp"
#include "records/workspace_member_record.hpp"
#include "records/workspace_record.hpp"

namespace rux {

// Where a share space came from; only share spaces carry it.
struct WorkspaceShare {
  std::string parent_workspace_id;
  std::string parent_workspace_name;
  std::string app_id;
  std::string app_name;
  std::string link_id;
  std::string service_identity_id;
  friend bool operator==(const WorkspaceShare&, const WorkspaceShare&) = default;
};
constexpr auto describe(codec::Tag<WorkspaceShare>) {
  using S = WorkspaceShare;
  using codec::field;
  return codec::record("WorkspaceShare", field("parent_workspace_id", &S::parent_workspace_id),
                       field("parent_workspace_name", &S::parent_workspace_name), field("app_id", &S::app_id),
                       field("app_name", &S::app_name), field("link_id", &S::link_id),
                       field("service_identity_id", &S::service_identity_id));
}

// An organisation admin who joined the space to see its content, within 30 days.
struct RecentAdminJoin {
  std::string user_id;
  std::string display_name;  // empty when the person has none or is gone
  Timestamp joined_at;
  WorkspaceRole workspace_role = WorkspaceRole::Viewer;
  friend bool operator==(const RecentAdminJoin&, const RecentAdminJoin&) = default;
};
constexpr auto describe(codec::Tag<RecentAdminJoin>) {
  using J = RecentAdminJoin;
  using codec::field;
  return codec::record("RecentAdminJoin", field("user_id", &J::user_id), field("display_name", &J::display_name),
                       field("joined_at", &J::joined_at), field("workspace_role", &J::workspace_role));
}

inline constexpr std::int64_t kRecentAdminJoinSeconds = 2'592'000;  // 30 days

struct WorkspaceView {
  std::string id;
  std::string organisation_id;
  std::string name;
  std::string description;
  std::string colour;
  bool is_default = false;
  WorkspaceStatus status = WorkspaceStatus::Active;
  bool auto_join = false;
  std::uint32_t member_count = 0;
  std::optional<WorkspaceRole> my_role;  // null for a non-member
  bool content_access = false;           // exactly when my_role is set
  bool managed_by_organisation = false;  // a shared import space
  std::optional<WorkspaceShare> share;   // the key is left out for other spaces
  std::vector<RecentAdminJoin> recent_admin_joins;
  std::string time_zone;
  std::int64_t revision = 0;
  std::string created_by;
  Timestamp created_at;
  Timestamp updated_at;
  friend bool operator==(const WorkspaceView&, const WorkspaceView&) = default;
};
constexpr auto describe(codec::Tag<WorkspaceView>) {
  using V = WorkspaceView;
  using codec::field;
  return codec::record(
      "WorkspaceView", field("id", &V::id), field("organisation_id", &V::organisation_id), field("name", &V::name),
      field("description", &V::description), field("colour", &V::colour), field("is_default", &V::is_default),
      field("status", &V::status), field("auto_join", &V::auto_join), field("member_count", &V::member_count),
      field("my_role", &V::my_role), field("content_access", &V::content_access),
      field("managed_by_organisation", &V::managed_by_organisation), field("share", &V::share).omit_if_none(),
      field("recent_admin_joins", &V::recent_admin_joins), field("time_zone", &V::time_zone),
      field("revision", &V::revision), field("created_by", &V::created_by), field("created_at", &V::created_at),
      field("updated_at", &V::updated_at));
}

// Assembles a view without input or output.
[[nodiscard]] WorkspaceView workspace_view(const WorkspaceRecord& record, bool managed_by_organisation,
                                           std::optional<WorkspaceRole> my_role, std::uint32_t member_count,
                                           std::vector<RecentAdminJoin> recent_admin_joins,
                                           std::optional<WorkspaceShare> share);

// The view for the caller of `access`. Blocking: the member count, and for callers who
// may read the details the whole member list (100 per read) and one person per join.
[[nodiscard]] Result<WorkspaceView> build_workspace_view(const AppState& state, const WorkspaceAccess& access);

// getSpace: the space for anyone who may `view` it.
[[nodiscard]] Result<WorkspaceView> get_workspace_view(const AppState& state, const Principal& caller,
                                                       std::string_view organisation_id,
                                                       std::string_view workspace_id);

}  // namespace rux
