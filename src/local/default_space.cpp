// ensure_default_space (local_seed.hpp): the organisation's default space, made once and
// then only given the members it lacks.
#include <vector>

#include "base/uuid.hpp"
#include "core/app_state.hpp"
#include "core/domain/spaces/space_rules.hpp"
#include "core/store/organisation_store.hpp"
#include "core/store/store_error.hpp"
#include "core/store/workspace_store.hpp"
#include "local/local_seed.hpp"
#include "records/workspace_record.hpp"

namespace rux::local {

namespace {

// "General", then "General (2)" up to "General (20)": twenty names in all.
constexpr int kNameAttempts = 20;
constexpr std::string_view kDefaultSpaceColour = "green";

}  // namespace

Result<std::string> ensure_default_space(AppState& state, std::string_view organisation_id,
                                         std::span<const SpaceMember> members) {
  auto organisation = state.stores.organisations->get_organisation(organisation_id);
  if (!organisation) return std::unexpected(store_error_to_app_error(std::move(organisation.error())));
  if (!*organisation) return std::unexpected(AppError::not_found("organisation"));

  std::string space_id;
  if ((*organisation)->default_workspace_id) {
    space_id = *(*organisation)->default_workspace_id;
  } else {
    auto claimed = state.stores.workspaces->claim_default_workspace(organisation_id, state.ids->next().to_string());
    if (!claimed) return std::unexpected(store_error_to_app_error(std::move(claimed.error())));
    space_id = std::move(*claimed);
  }

  auto space = state.stores.workspaces->get_workspace(organisation_id, space_id);
  if (!space) return std::unexpected(store_error_to_app_error(std::move(space.error())));
  const Timestamp now = state.clock->now();
  std::vector<InitialMember> initial;
  for (const SpaceMember& m : members) initial.push_back({m.user_id, m.role, JoinedVia::Created});
  const std::vector<WorkspaceMemberRecord> member_records =
      initial_member_records(organisation_id, space_id, initial, now);

  if (*space) {
    std::vector<WorkspaceMemberRecord> missing;
    for (const WorkspaceMemberRecord& m : member_records) {
      auto found = state.stores.workspaces->get_member(organisation_id, space_id, m.user_id);
      if (!found) return std::unexpected(store_error_to_app_error(std::move(found.error())));
      if (!*found) missing.push_back(m);
    }
    if (!missing.empty()) {
      if (auto put = state.stores.workspaces->put_members(missing, {}, {}); !put) {
        return std::unexpected(store_error_to_app_error(std::move(put.error())));
      }
    }
    return space_id;
  }

  WorkspaceRecord record;
  record.organisation_id = std::string(organisation_id);
  record.id = space_id;
  record.colour = std::string(kDefaultSpaceColour);
  record.is_default = true;
  record.revision = 1;
  record.created_by = members.empty() ? std::string() : members.front().user_id;
  record.created_at = record.updated_at = now;

  const std::string base_name(default_space_name((*organisation)->default_locale));
  for (int attempt = 1;; ++attempt) {
    record.name = attempt == 1 ? base_name : base_name + " (" + std::to_string(attempt) + ")";
    auto created = state.stores.workspaces->create_workspace(record, member_records, {});
    if (created) return space_id;
    if (!created.error().is_conflict() || attempt == kNameAttempts) {
      return std::unexpected(store_error_to_app_error(std::move(created.error())));
    }
  }
}

}  // namespace rux::local

