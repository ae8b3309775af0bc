#include "core/domain/users/role_grants.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "core/app_state.hpp"
#include "core/events/build_event.hpp"
#include "core/events/state_stamper.hpp"
#include "core/store/scim_store.hpp"
#include "core/store/stores.hpp"
#include "proto/event_messages.hpp"
#include "records/scim_records.hpp"

namespace rux {
namespace {

AppError store_failure(store::StoreError error) { return store::store_error_to_app_error(std::move(error)); }

Result<std::vector<AccessGrant>> list_grants(const AppState& state, std::string_view organisation_id,
                                             std::string_view user_id) {
  if (!state.stores.scim) return std::vector<AccessGrant>{};
  auto grants = state.stores.scim->list_user_access_grants(organisation_id, user_id);
  if (!grants) return std::unexpected(store_failure(std::move(grants.error())));
  return std::move(*grants);
}

// One event per grant: a removal carries the old role as the previous one, a put the
// new role.
std::vector<OutboxEvent> grant_events(const AppState& state, std::string_view organisation_id,
                                      const std::vector<AccessGrant>& grants, bool removing,
                                      std::optional<std::string_view> actor_user_id) {
  const auto stamper = event_stamper(state);
  std::vector<OutboxEvent> out;
  out.reserve(grants.size());
  for (const AccessGrant& grant : grants) {
    events::AccessGrantChanged message;
    message.user_id = grant.user_id;
    message.target = grant.target;
    message.source = grant.source;
    message.role = removing ? std::string() : grant.role;
    message.previous_role = removing ? grant.role : std::string();
    const std::optional<std::string_view> space =
        grant.target == kOrganisationTarget ? std::nullopt : std::optional<std::string_view>(grant.target);
    out.push_back(events::build_event(stamper, actor_user_id, organisation_id, space,
                                      events::Payload::access_grant_changed(std::move(message))));
  }
  return out;
}

Result<void> apply(const AppState& state, std::string_view organisation_id, const std::vector<AccessGrant>& grants,
                   bool removing, std::optional<std::string_view> actor_user_id) {
  if (grants.empty() || !state.stores.scim) return {};
  const auto events = grant_events(state, organisation_id, grants, removing, actor_user_id);
  const std::vector<AccessGrant> none;
  auto written = removing ? state.stores.scim->apply_access_grant_changes(none, grants, events)
                          : state.stores.scim->apply_access_grant_changes(grants, none, events);
  if (!written) return std::unexpected(store_failure(std::move(written.error())));
  return {};
}

}  // namespace

int grant_rank(std::string_view target, std::string_view role) {
  if (target == kOrganisationTarget) {
    if (role == "member") return 1;
    if (role == "admin") return 2;
    return 0;
  }
  if (role == "viewer") return 1;
  if (role == "editor") return 2;
  if (role == "admin") return 3;
  return 0;
}

AccessGrant manual_role_grant(std::string_view organisation_id, std::string_view user_id, std::string_view target,
                              std::string_view role) {
  return AccessGrant{.organisation_id = std::string(organisation_id),
                     .user_id = std::string(user_id),
                     .target = std::string(target),
                     .source = std::string(kManualGrantSource),
                     .role = std::string(role)};
}

Result<bool> scim_enabled(const AppState& state, std::string_view organisation_id) {
  if (!state.stores.scim) return false;
  auto settings = state.stores.scim->get_scim_settings(organisation_id);
  if (!settings) return std::unexpected(store_failure(std::move(settings.error())));
  return *settings && (*settings)->enabled;
}

Result<GrantPlan> check_manual_role_grant(const AppState& state, std::string_view organisation_id,
                                          std::string_view user_id, std::string_view target,
                                          std::optional<std::string_view> role) {
  auto grants = list_grants(state, organisation_id, user_id);
  if (!grants) return std::unexpected(std::move(grants.error()));
  std::optional<std::string> highest;
  std::vector<std::string> group_ids;
  for (const AccessGrant& grant : *grants) {
    if (grant.target != target || grant.source == kManualGrantSource) continue;
    // On equal rank the later grant wins.
    if (!highest || grant_rank(target, grant.role) >= grant_rank(target, *highest)) highest = grant.role;
    group_ids.push_back(grant.source);
  }
  if (!highest) return GrantPlan{};

  auto enabled = scim_enabled(state, organisation_id);
  if (!enabled) return std::unexpected(std::move(enabled.error()));
  if (*enabled) {
    if (role && grant_rank(target, *role) >= grant_rank(target, *highest)) {
      return GrantPlan{.add = {manual_role_grant(organisation_id, user_id, target, *role)}, .remove = {}};
    }
    boost::json::object details;
    boost::json::array ids;
    for (const std::string& id : group_ids) ids.emplace_back(id);
    details["group_ids"] = std::move(ids);
    details["role"] = *highest;
    return std::unexpected(AppError::make(409, "managed_by_scim",
                                          "SCIM groups grant this access (" + *highest +
                                              "); change the groups in the identity provider")
                               .with_details(std::move(details)));
  }

  // SCIM off: the hand-made role replaces the group grants of the target (its own grant
  // is rewritten in place); without a role the manual grants go too.
  auto again = list_grants(state, organisation_id, user_id);
  if (!again) return std::unexpected(std::move(again.error()));
  GrantPlan plan;
  for (const AccessGrant& grant : *again) {
    if (grant.target == target && (!role || grant.source != kManualGrantSource)) plan.remove.push_back(grant);
  }
  if (role) plan.add.push_back(manual_role_grant(organisation_id, user_id, target, *role));
  return plan;
}

Result<std::vector<AccessGrant>> remove_role_grants(const AppState& state, std::string_view organisation_id,
                                                    const std::vector<AccessGrant>& grants,
                                                    std::optional<std::string_view> actor_user_id) {
  if (auto removed = apply(state, organisation_id, grants, true, actor_user_id); !removed) {
    return std::unexpected(std::move(removed.error()));
  }
  return grants;
}

Result<void> put_role_grants(const AppState& state, std::string_view organisation_id,
                             const std::vector<AccessGrant>& grants, std::optional<std::string_view> actor_user_id) {
  return apply(state, organisation_id, grants, false, actor_user_id);
}

void restore_role_grants(const AppState& state, std::string_view organisation_id,
                         const std::vector<AccessGrant>& grants, std::optional<std::string_view> actor_user_id) {
  (void)apply(state, organisation_id, grants, false, actor_user_id);
}

}  // namespace rux
