#include "core/store/people_rules.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace rux::store {
namespace {

UserRecord person(std::string id, UserRole role, UserStatus status) {
  UserRecord u;
  u.id = std::move(id);
  u.organisation_id = "o1";
  u.email = u.id + "@x.io";
  u.email_lower = u.email;
  u.display_name = "Name of " + u.id;
  u.role = role;
  u.status = status;
  u.created_at = Timestamp{1'700'000'000, 0};
  u.updated_at = u.created_at;
  return u;
}

// The outcome of an update as one text: the conflict name, or the fields of the merged
// record that the cases look at.
std::string outcome(const StoreResult<UserRecord>& r) {
  if (!r) return std::string(r.error().conflict_name());
  return r->display_name + "|" + std::string(enum_text(r->role)) + "|" + std::string(enum_text(r->status)) + "|" +
         r->email + "|" + r->locale.value_or("-");
}

TEST(PeopleRules, UserUpdatesAreCheckedThenMerged) {
  const UserRecord owner = person("a", UserRole::Owner, UserStatus::Active);
  const UserRecord member = person("b", UserRole::Member, UserStatus::Active);
  const UserRecord invited_owner = person("c", UserRole::Owner, UserStatus::Invited);

  struct Case {
    std::string_view name;
    std::vector<UserRecord> stored;  // the organisation's users as stored now
    UserRecord expected;             // as the caller read it
    std::function<void(UserRecord&)> change;
    std::string_view outcome;
  };
  auto with = [](UserRecord u, auto edit) {
    edit(u);
    return u;
  };
  const Case cases[] = {
      {"a plain change", {owner, member}, member, [](UserRecord& u) { u.display_name = "New"; },
       "New|member|active|b@x.io|-"},
      {"the user is gone", {owner}, member, [](UserRecord& u) { u.display_name = "New"; }, "user changed"},
      {"the stored status moved on", {owner, with(member, [](UserRecord& u) { u.status = UserStatus::Deactivated; })},
       member, [](UserRecord& u) { u.locale = "de"; }, "user changed"},
      {"a changed role over a stale role",
       {owner, with(member, [](UserRecord& u) { u.role = UserRole::Admin; })}, member,
       [](UserRecord& u) { u.role = UserRole::Owner; }, "user changed"},
      {"a changed name over a stale name",
       {owner, with(member, [](UserRecord& u) { u.display_name = "Other"; })}, member,
       [](UserRecord& u) { u.display_name = "New"; }, "user changed"},
      {"a changed identity over a stale identity",
       {owner, with(member, [](UserRecord& u) { u.identity = UserIdentity{"iss", "s2"}; })}, member,
       [](UserRecord& u) { u.identity = UserIdentity{"iss", "s1"}; }, "user changed"},
      {"a concurrent change of a field left alone survives",
       {owner, with(member, [](UserRecord& u) { u.display_name = "Other"; })}, member,
       [](UserRecord& u) { u.locale = "hu"; }, "Other|member|active|b@x.io|hu"},
      {"the e-mail always stays as stored", {owner, member}, member, [](UserRecord& u) { u.email = "z@x.io"; },
       "Name of b|member|active|b@x.io|-"},
      {"the last active owner steps down", {owner, member}, owner, [](UserRecord& u) { u.role = UserRole::Admin; },
       "last owner"},
      {"the last active owner is deactivated", {owner, member, invited_owner}, owner,
       [](UserRecord& u) { u.status = UserStatus::Deactivated; }, "last owner"},
      {"another active owner remains",
       {owner, with(member, [](UserRecord& u) { u.role = UserRole::Owner; })}, owner,
       [](UserRecord& u) { u.role = UserRole::Member; }, "Name of a|member|active|a@x.io|-"},
      {"an owner who was not active may step down", {owner, invited_owner}, invited_owner,
       [](UserRecord& u) { u.role = UserRole::Member; }, "Name of c|member|invited|c@x.io|-"},
  };
  for (const Case& c : cases) {
    UserRecord changed = c.expected;
    c.change(changed);
    std::optional<UserRecord> stored;
    for (const UserRecord& u : c.stored)
      if (u.id == c.expected.id) stored = u;
    const auto another_active_owner = [&]() -> StoreResult<bool> {
      return std::ranges::any_of(c.stored, [&](const UserRecord& u) { return u.id != c.expected.id && is_active_owner(u); });
    };
    EXPECT_EQ(outcome(checked_user_update(stored, c.expected, changed, another_active_owner)), c.outcome) << c.name;
  }
}

TEST(PeopleRules, UserCountFollowsDeactivation) {
  struct Case {
    UserStatus before, after;
    int change;
  };
  const Case cases[] = {
      {UserStatus::Active, UserStatus::Deactivated, -1},  {UserStatus::Invited, UserStatus::Deactivated, -1},
      {UserStatus::Deactivated, UserStatus::Active, +1},  {UserStatus::Deactivated, UserStatus::Invited, +1},
      {UserStatus::Invited, UserStatus::Active, 0},       {UserStatus::Deactivated, UserStatus::Deactivated, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(user_count_change(person("a", UserRole::Member, c.before), person("a", UserRole::Member, c.after)),
              c.change)
        << enum_text(c.before) << " to " << enum_text(c.after);
  }
  EXPECT_FALSE(is_active_owner(person("a", UserRole::Owner, UserStatus::Invited)));
  EXPECT_FALSE(is_active_owner(person("a", UserRole::Admin, UserStatus::Active)));
  EXPECT_TRUE(is_active_owner(person("a", UserRole::Owner, UserStatus::Active)));
}

TEST(PeopleRules, OrganisationUpdatesTakeTheirFieldsOnly) {
  OrganisationRecord stored;
  stored.id = "o1";
  stored.slug = "acme";
  stored.name = "Acme";
  stored.user_count = 4;
  stored.app_approval = AppApprovalPolicy::OrgAdmins;

  struct Case {
    std::string_view field;
    std::function<void(OrganisationRecord&)> change;
    bool taken;
  };
  const Case cases[] = {
      {"name", [](OrganisationRecord& o) { o.name = "Acme Ltd"; }, true},
      {"brand_color", [](OrganisationRecord& o) { o.brand_color = "#fff"; }, true},
      {"issuer_org_id", [](OrganisationRecord& o) { o.issuer_org_id = "iss"; }, false},
      {"members_create_workspaces", [](OrganisationRecord& o) { o.members_create_workspaces = false; }, true},
      {"default_locale", [](OrganisationRecord& o) { o.default_locale = Locale::Fr; }, true},
      {"updated_at", [](OrganisationRecord& o) { o.updated_at = Timestamp{5, 0}; }, true},
      {"id", [](OrganisationRecord& o) { o.id = "o2"; }, false},
      {"slug", [](OrganisationRecord& o) { o.slug = "other"; }, false},
      {"logo", [](OrganisationRecord& o) { o.logo = ImageName{std::string(64, 'a'), ImageFormat::Png}; }, false},
      {"created_at", [](OrganisationRecord& o) { o.created_at = Timestamp{5, 0}; }, false},
      {"user_count", [](OrganisationRecord& o) { o.user_count = 9; }, false},
      {"login_config", [](OrganisationRecord& o) { o.login_config.mfa_required = true; }, false},
      {"terms", [](OrganisationRecord& o) { o.terms = TermsAcceptance{"v", Timestamp{}}; }, false},
      {"default_workspace_id", [](OrganisationRecord& o) { o.default_workspace_id = "w1"; }, false},
      {"app_approval", [](OrganisationRecord& o) { o.app_approval = AppApprovalPolicy::WorkspaceAdmins; }, false},
  };
  for (const Case& c : cases) {
    OrganisationRecord changed = stored;
    c.change(changed);
    EXPECT_EQ(merge_organisation_update(stored, changed), c.taken ? changed : stored) << c.field;
  }

  // The sign-in policy changes only while it is still the one read.
  LoginConfigRecord read = stored.login_config;
  LoginConfigRecord replacement = read;
  for (const char* id : {"p1", "p2"}) {
    IdpRecord provider;
    provider.id = id;
    replacement.identity_providers.push_back(provider);
  }
  OrganisationRecord org = stored;
  ASSERT_TRUE(replace_login_config(org, read, replacement, Timestamp{7, 0}));
  EXPECT_EQ(org.login_config, replacement);
  EXPECT_EQ(org.updated_at, (Timestamp{7, 0}));

  LoginConfigRecord reordered = replacement;
  std::swap(reordered.identity_providers[0], reordered.identity_providers[1]);
  const OrganisationRecord before = org;
  EXPECT_FALSE(replace_login_config(org, reordered, read, Timestamp{8, 0}));
  EXPECT_EQ(org, before);
}

}  // namespace
}  // namespace rux::store
