#include "core/store/people_rules.hpp"

namespace rux::store {

UserRecord merge_user_update(UserRecord stored, const UserRecord& expected, const UserRecord& changed) {
  auto take = [&](auto UserRecord::*member) {
    if (expected.*member != changed.*member) stored.*member = changed.*member;
  };
  take(&UserRecord::display_name);
  take(&UserRecord::search_prefixes);
  take(&UserRecord::role);
  take(&UserRecord::status);
  take(&UserRecord::platform_admin);
  take(&UserRecord::avatar_url);
  take(&UserRecord::avatar);
  take(&UserRecord::last_login_at);
  take(&UserRecord::updated_at);
  take(&UserRecord::terms);
  take(&UserRecord::identity);
  take(&UserRecord::locale);
  take(&UserRecord::invite_sent_at);
  return stored;
}

bool user_update_is_stale(const UserRecord& stored, const UserRecord& expected, const UserRecord& changed) {
  if (stored.status != expected.status) return true;
  if (expected.role != changed.role && stored.role != expected.role) return true;
  if (expected.display_name != changed.display_name && stored.display_name != expected.display_name) return true;
  return expected.identity != changed.identity && stored.identity != expected.identity;
}

bool demotes_active_owner(const UserRecord& expected, const UserRecord& changed) {
  return is_active_owner(expected) && !is_active_owner(changed);
}

bool is_active_owner(const UserRecord& user) {
  return user.role == UserRole::Owner && user.status == UserStatus::Active;
}

bool counts_as_user(const UserRecord& user) { return user.status != UserStatus::Deactivated; }

int user_count_change(const UserRecord& before, const UserRecord& after) {
  return static_cast<int>(counts_as_user(after)) - static_cast<int>(counts_as_user(before));
}

OrganisationRecord merge_organisation_update(OrganisationRecord stored, const OrganisationRecord& changed) {
  stored.name = changed.name;
  stored.brand_color = changed.brand_color;
  stored.members_create_workspaces = changed.members_create_workspaces;
  stored.default_locale = changed.default_locale;
  stored.updated_at = changed.updated_at;
  return stored;
}

bool replace_login_config(OrganisationRecord& stored, const LoginConfigRecord& read,
                          const LoginConfigRecord& replacement, Timestamp at) {
  if (stored.login_config != read) return false;
  stored.login_config = replacement;
  stored.updated_at = at;
  return true;
}

}  // namespace rux::store
