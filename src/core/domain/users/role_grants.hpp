// Roles changed by hand against the roles SCIM groups grant. Every mapped group a
// person belongs to keeps an access grant naming what it gives; a role set by hand is
// kept as a grant of its own with the source "manual", so that later group syncs tell
// the two apart. While SCIM is on, a hand-made role may not sit below what the groups
// grant; while it is off, the hand-made role replaces the group grants.
//
// A change calls, in this order: check_manual_role_grant before anything is written,
// remove_role_grants before other parties are changed, put_role_grants after the
// person's record is stored, and restore_role_grants when a later step fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "records/access_grant.hpp"

namespace rux {

struct AppState;

inline constexpr std::string_view kManualGrantSource = "manual";

// What a check asks to be written: grants to add and grants to remove.
struct GrantPlan {
  std::vector<AccessGrant> add;
  std::vector<AccessGrant> remove;
};

// Higher grants more: on the organisation member 1, admin 2; on a space viewer 1,
// editor 2, admin 3; any other text 0.
[[nodiscard]] int grant_rank(std::string_view target, std::string_view role);

[[nodiscard]] AccessGrant manual_role_grant(std::string_view organisation_id, std::string_view user_id,
                                            std::string_view target, std::string_view role);

// Whether SCIM is switched on for the organisation (off when nothing is stored).
[[nodiscard]] Result<bool> scim_enabled(const AppState& state, std::string_view organisation_id);

// The plan of a hand-made role on `target`; no role when the person loses the target
// (a member removed from a space). 409 `managed_by_scim` while SCIM is on and the
// groups grant more. Writes nothing.
[[nodiscard]] Result<GrantPlan> check_manual_role_grant(const AppState& state, std::string_view organisation_id,
                                                        std::string_view user_id, std::string_view target,
                                                        std::optional<std::string_view> role);

// Each writes its grants with one `access_grant.changed` event per grant in one store
// operation; an empty list writes nothing. The removal answers what it removed.
[[nodiscard]] Result<std::vector<AccessGrant>> remove_role_grants(const AppState& state,
                                                                  std::string_view organisation_id,
                                                                  const std::vector<AccessGrant>& grants,
                                                                  std::optional<std::string_view> actor_user_id);
[[nodiscard]] Result<void> put_role_grants(const AppState& state, std::string_view organisation_id,
                                           const std::vector<AccessGrant>& grants,
                                           std::optional<std::string_view> actor_user_id);
// Puts removed grants back; the caller is already answering another error, so a
// failure here is dropped.
void restore_role_grants(const AppState& state, std::string_view organisation_id,
                         const std::vector<AccessGrant>& grants, std::optional<std::string_view> actor_user_id);

}  // namespace rux
