// Organisation and user cases over every back end: slug claims, paging, the narrow
// organisation updates, the e-mail probe, the merge update with its stale-write check
// and last-owner guard, and the user count that follows them. A refused write commits
// none of its events.
#pragma once

#include <tuple>

#include "core/store/organisation_store.hpp"
#include "core/store/testing/store_cases.hpp"
#include "core/store/user_store.hpp"

namespace rux::store::testing {

template <class BackEnd>
class PeopleCases : public StoreCasesTest<BackEnd> {
 protected:
  OrganisationStore& orgs() { return *this->stores().organisations; }
  UserStore& users() { return *this->stores().users; }

  std::int64_t user_count(std::string_view id = "o1") {
    auto o = orgs().get_organisation(id);
    EXPECT_TRUE(o && *o);
    return o && *o ? static_cast<std::int64_t>((*o)->user_count) : -1;
  }
  void create_org(const OrganisationRecord& o) { ASSERT_TRUE(orgs().create_organisation(o, {})); }
  void create_user(const UserRecord& u) {
    auto created = users().create_user(u, {});
    ASSERT_TRUE(created) << created.error().chain_text();
  }
  UserRecord stored_user(std::string_view org, std::string_view id) {
    auto u = users().get_user(org, id);
    EXPECT_TRUE(u && *u) << id;
    return u && *u ? **u : UserRecord{};
  }
};

TYPED_TEST_SUITE_P(PeopleCases);

TYPED_TEST_P(PeopleCases, ATakenSlugConflictsAndAddsNothing) {
  ASSERT_TRUE(this->orgs().create_organisation(this->organisation("o1", "acme"), this->events({"ev-1"})));
  EXPECT_TRUE(this->committed("ev-1"));

  for (const OrganisationRecord& again : {this->organisation("o2", "acme"), this->organisation("o1", "acme")}) {
    auto created = this->orgs().create_organisation(again, this->events({"ev-2"}));
    ASSERT_FALSE(created);
    EXPECT_TRUE(created.error().is_conflict());
    EXPECT_EQ(created.error().conflict_name(), "organisation slug");
    auto with_owner = this->orgs().create_organisation_with_owner(
        again, this->user("u1", "a@x.io", UserRole::Owner, UserStatus::Active, again.id), this->events({"ev-3"}));
    ASSERT_FALSE(with_owner);
    EXPECT_EQ(with_owner.error().conflict_name(), "organisation slug");
  }
  EXPECT_FALSE(this->committed("ev-2"));
  EXPECT_FALSE(this->committed("ev-3"));
  EXPECT_EQ(*this->orgs().get_organisation("o2"), std::nullopt);
  EXPECT_EQ(*this->users().get_user("o1", "u1"), std::nullopt);
  EXPECT_EQ(*this->users().get_user("o2", "u1"), std::nullopt);
  EXPECT_EQ((*this->orgs().get_organisation_by_slug("acme"))->id, "o1");
}

TYPED_TEST_P(PeopleCases, AnExistingIdUnderAFreeSlugReplacesTheRecordAndKeepsTheOldClaim) {
  this->create_org(this->organisation("o1", "first"));
  OrganisationRecord renamed = this->organisation("o1", "second");
  renamed.name = "Renamed";
  this->create_org(renamed);
  EXPECT_EQ((*this->orgs().get_organisation_by_slug("first"))->name, "Renamed");
  EXPECT_EQ((*this->orgs().get_organisation_by_slug("second"))->name, "Renamed");
  EXPECT_EQ(*this->orgs().get_organisation_by_slug("First"), std::nullopt);  // byte for byte
  EXPECT_EQ(this->orgs().create_organisation(this->organisation("o9", "first"), {}).error().conflict_name(),
            "organisation slug");
}

TYPED_TEST_P(PeopleCases, OrganisationsPageInSlugOrder) {
  this->create_org(this->organisation("o3", "c"));
  this->create_org(this->organisation("o1", "a"));
  this->create_org(this->organisation("o2", "b"));
  struct Case {
    std::optional<std::string> after;
    std::uint32_t limit;
    const char* slugs;
    std::optional<std::string> next;
  };
  const Case cases[] = {
      {std::nullopt, 2, "a b ", "b"},
      {"b", 2, "c ", std::nullopt},
      {std::nullopt, 0, "", std::nullopt},
      {std::nullopt, 3, "a b c ", std::nullopt},
      {"c", 5, "", std::nullopt},
  };
  for (const Case& c : cases) {
    auto page = this->orgs().list_organisations(PageRequest{c.after, c.limit});
    ASSERT_TRUE(page);
    std::string slugs;
    for (const auto& o : page->items) slugs += o.slug + " ";
    EXPECT_EQ(slugs, c.slugs) << c.after.value_or("-") << " " << c.limit;
    EXPECT_EQ(page->next_cursor, c.next) << c.after.value_or("-") << " " << c.limit;
  }
}

TYPED_TEST_P(PeopleCases, UpdateTakesOnlyItsFiveFields) {
  OrganisationRecord stored = this->organisation("o1", "acme");
  stored.user_count = 4;
  stored.login_config.mfa_required = true;
  stored.issuer_org_id = "iss-0";
  this->create_org(stored);

  // The issuer link is written on its own: an update never changes it.
  OrganisationRecord changed = this->organisation("o1", "other-slug");
  changed.name = "New name";
  changed.brand_color = "#1a7f4b";
  changed.issuer_org_id = "iss-1";
  changed.members_create_workspaces = false;
  changed.default_locale = Locale::De;
  changed.updated_at = this->t_.plus_seconds(10);
  changed.user_count = 99;
  changed.logo = ImageName{std::string(64, 'a'), ImageFormat::Png};
  changed.app_approval = AppApprovalPolicy::OrgAdmins;
  ASSERT_TRUE(this->orgs().update_organisation(changed, this->events({"ev-1"})));
  EXPECT_TRUE(this->committed("ev-1"));

  OrganisationRecord expected = stored;
  expected.name = "New name";
  expected.brand_color = "#1a7f4b";
  expected.members_create_workspaces = false;
  expected.default_locale = Locale::De;
  expected.updated_at = this->t_.plus_seconds(10);
  EXPECT_EQ(*this->orgs().get_organisation("o1"), expected);
  EXPECT_EQ((*this->orgs().find_organisation_by_issuer("iss-0"))->id, "o1");
  EXPECT_EQ(*this->orgs().find_organisation_by_issuer("iss-1"), std::nullopt);

  auto missing = this->orgs().update_organisation(this->organisation("nope", "x"), this->events({"ev-2"}));
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().is_conflict());
  EXPECT_EQ(missing.error().text(), "organisation missing");
  EXPECT_FALSE(this->committed("ev-2"));
}

TYPED_TEST_P(PeopleCases, LoginConfigIsACompareAndSet) {
  OrganisationRecord stored = this->organisation("o1", "acme");
  IdpRecord a;
  a.id = "a";
  a.issuer_idp_id = "ia";
  a.display_name = "A";
  IdpRecord b = a;
  b.id = "b";
  b.kind = IdentityProviderKind::Saml;
  stored.login_config.identity_providers = {a, b};
  this->create_org(stored);

  LoginConfigRecord replacement = stored.login_config;
  replacement.sso_enforced = true;
  LoginConfigRecord reordered = stored.login_config;
  std::swap(reordered.identity_providers[0], reordered.identity_providers[1]);
  LoginConfigRecord scope_added = stored.login_config;
  scope_added.identity_providers[0].scopes = {"openid"};
  for (const LoginConfigRecord& stale : {reordered, scope_added, LoginConfigRecord{}}) {
    auto swapped =
        this->orgs().update_login_config("o1", stale, replacement, this->t_.plus_seconds(5), this->events({"stale"}));
    ASSERT_TRUE(swapped);
    EXPECT_FALSE(*swapped);
  }
  EXPECT_FALSE(this->committed("stale"));
  EXPECT_EQ(*this->orgs().get_organisation("o1"), stored);

  auto swapped = this->orgs().update_login_config("o1", stored.login_config, replacement, this->t_.plus_seconds(5),
                                                  this->events({"ev-1"}));
  ASSERT_TRUE(swapped);
  EXPECT_TRUE(*swapped);
  auto now = *this->orgs().get_organisation("o1");
  EXPECT_EQ(now->login_config, replacement);
  EXPECT_EQ(now->updated_at, this->t_.plus_seconds(5));
  EXPECT_TRUE(this->committed("ev-1"));
  EXPECT_EQ(this->orgs().update_login_config("nope", stored.login_config, replacement, this->t_, {}).error().text(),
            "organisation missing");
}

TYPED_TEST_P(PeopleCases, LogoAndAppApprovalChangeOnlyThemselvesAndUpdatedAt) {
  OrganisationRecord stored = this->organisation("o1", "acme");
  stored.logo = ImageName{std::string(64, 'b'), ImageFormat::Svg};
  this->create_org(stored);
  ASSERT_TRUE(this->orgs().set_organisation_logo("o1", std::nullopt, this->t_.plus_seconds(1), {}));
  OrganisationRecord expected = stored;
  expected.logo.reset();
  expected.updated_at = this->t_.plus_seconds(1);
  EXPECT_EQ(*this->orgs().get_organisation("o1"), expected);

  ASSERT_TRUE(this->orgs().set_app_approval("o1", AppApprovalPolicy::OrgAdmins, this->t_.plus_seconds(2), {}));
  expected.app_approval = AppApprovalPolicy::OrgAdmins;
  expected.updated_at = this->t_.plus_seconds(2);
  EXPECT_EQ(*this->orgs().get_organisation("o1"), expected);
  EXPECT_EQ(this->orgs().set_app_approval("nope", AppApprovalPolicy::OrgAdmins, this->t_, this->events({"ev-1"}))
                .error()
                .text(),
            "organisation missing");
  EXPECT_EQ(this->orgs().set_organisation_logo("nope", std::nullopt, this->t_, this->events({"ev-1"})).error().text(),
            "organisation missing");
  EXPECT_FALSE(this->committed("ev-1"));
}

TYPED_TEST_P(PeopleCases, TheOwnerOfANewOrganisationIsWrittenAsGiven) {
  OrganisationRecord o = this->organisation("o1", "acme");
  o.user_count = 1;
  const UserRecord owner = this->user("u1", "Owner@X.io", UserRole::Owner);
  ASSERT_TRUE(this->orgs().create_organisation_with_owner(o, owner, this->events({"ev-1"})));
  EXPECT_EQ(*this->users().get_user("o1", "u1"), owner);
  EXPECT_EQ(this->user_count(), 1);
  EXPECT_TRUE(this->committed("ev-1"));
}

TYPED_TEST_P(PeopleCases, TheEmailIsUniqueWithinAnOrganisation) {
  this->create_org(this->organisation("o1", "one"));
  this->create_org(this->organisation("o2", "two"));
  this->create_user(this->user("u1", "Ann@Example.com"));
  auto again = this->users().create_user(this->user("u2", "ann@example.COM"), this->events({"ev-1"}));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().conflict_name(), "user email");
  EXPECT_FALSE(this->committed("ev-1"));
  this->create_user(this->user("u2", "ann@example.com", UserRole::Member, UserStatus::Active, "o2"));
  EXPECT_EQ((*this->users().find_user_by_email("o1", "ann@example.com"))->id, "u1");
  EXPECT_EQ(*this->users().find_user_by_email("o1", "Ann@Example.com"), std::nullopt);  // the caller lower-cases
  EXPECT_EQ(this->user_count("o1"), 1);
  EXPECT_EQ(this->user_count("o2"), 1);
}

TYPED_TEST_P(PeopleCases, TheUserCountFollowsCreationDeactivationAndDeletion) {
  this->create_org(this->organisation("o1", "one"));
  this->create_user(this->user("u1", "a@x.io"));
  this->create_user(this->user("u2", "b@x.io", UserRole::Member, UserStatus::Deactivated));
  this->create_user(this->user("u3", "c@x.io", UserRole::Member, UserStatus::Invited));
  EXPECT_EQ(this->user_count(), 2);

  const UserRecord active = this->stored_user("o1", "u1");
  UserRecord deactivated = active;
  deactivated.status = UserStatus::Deactivated;
  ASSERT_TRUE(this->users().update_user(active, deactivated, {}));
  EXPECT_EQ(this->user_count(), 1);
  ASSERT_TRUE(this->users().update_user(deactivated, active, {}));
  EXPECT_EQ(this->user_count(), 2);

  // Deleting follows the record passed in; a user who is not stored commits nothing.
  ASSERT_TRUE(this->users().delete_user(this->user("u2", "b@x.io", UserRole::Member, UserStatus::Deactivated),
                                        this->events({"ev-1"})));
  EXPECT_EQ(this->user_count(), 2);
  EXPECT_TRUE(this->committed("ev-1"));
  ASSERT_TRUE(this->users().delete_user(this->user("ghost", "g@x.io"), this->events({"ev-2"})));
  EXPECT_FALSE(this->committed("ev-2"));
  EXPECT_EQ(this->user_count(), 2);
  ASSERT_TRUE(this->users().delete_user(active, {}));
  EXPECT_EQ(this->user_count(), 1);
  EXPECT_EQ(*this->users().get_user("o1", "u1"), std::nullopt);

  // Without its organisation a user is still kept; no count exists to follow.
  this->create_user(this->user("x1", "x@x.io", UserRole::Member, UserStatus::Active, "no-org"));
  EXPECT_TRUE(this->users().get_user("no-org", "x1")->has_value());
}

TYPED_TEST_P(PeopleCases, AStaleChangeOfAFieldFailsWhileOtherChangesMerge) {
  this->create_org(this->organisation("o1", "one"));
  this->create_user(this->user("u1", "a@x.io", UserRole::Owner));
  this->create_user(this->user("u2", "b@x.io"));
  const UserRecord read = this->stored_user("o1", "u2");  // two admins read the same user

  UserRecord renamed = read;
  renamed.display_name = "First admin's name";
  ASSERT_TRUE(this->users().update_user(read, renamed, {}));

  UserRecord avatar_only = read;
  avatar_only.avatar = ImageName{std::string(64, 'c'), ImageFormat::Webp};
  avatar_only.email = "changed@x.io";  // kept as stored, without an error
  ASSERT_TRUE(this->users().update_user(read, avatar_only, {}));
  UserRecord expected = renamed;
  expected.avatar = avatar_only.avatar;
  EXPECT_EQ(this->stored_user("o1", "u2"), expected);

  UserRecord late_rename = read;
  late_rename.display_name = "Second admin's name";
  late_rename.avatar_url = "https://img";
  auto updated = this->users().update_user(read, late_rename, this->events({"ev-1"}));
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error().conflict_name(), "user changed");
  EXPECT_EQ(this->stored_user("o1", "u2"), expected);
  EXPECT_FALSE(this->committed("ev-1"));
}

TYPED_TEST_P(PeopleCases, StaleChecksComparePerField) {
  this->create_org(this->organisation("o1", "one"));
  this->create_user(this->user("u1", "a@x.io", UserRole::Owner));
  this->create_user(this->user("u2", "b@x.io"));
  const UserRecord read = this->stored_user("o1", "u2");

  // Meanwhile someone changes role, identity and avatar of the stored user.
  UserRecord meanwhile = read;
  meanwhile.role = UserRole::Admin;
  meanwhile.identity = UserIdentity{"iss", "sub-1"};
  meanwhile.avatar_url = "https://new";
  ASSERT_TRUE(this->users().update_user(read, meanwhile, {}));

  struct Case {
    const char* name;
    void (*change)(UserRecord&);
    bool conflicts;
  };
  const Case cases[] = {
      {"role", [](UserRecord& u) { u.role = UserRole::Owner; }, true},
      {"identity", [](UserRecord& u) { u.identity = UserIdentity{"iss", "sub-2"}; }, true},
      {"platform admin only", [](UserRecord& u) { u.platform_admin = true; }, false},
  };
  for (const Case& c : cases) {
    UserRecord changed = read;
    c.change(changed);
    auto updated = this->users().update_user(read, changed, {});
    EXPECT_EQ(updated.has_value(), !c.conflicts) << c.name;
    if (!updated) {
      EXPECT_EQ(updated.error().conflict_name(), "user changed") << c.name;
    }
  }
  const UserRecord now = this->stored_user("o1", "u2");
  EXPECT_TRUE(now.platform_admin);
  EXPECT_EQ(now.avatar_url, "https://new");  // the concurrent change survived the merge
  EXPECT_EQ(now.role, UserRole::Admin);

  // A stored status that differs from the one read is stale whatever the caller changes.
  UserRecord old_status = read;
  old_status.status = UserStatus::Invited;
  UserRecord locale_change = old_status;
  locale_change.locale = "de";
  EXPECT_EQ(this->users().update_user(old_status, locale_change, {}).error().conflict_name(), "user changed");
  EXPECT_EQ(this->users()
                .update_user(this->user("nobody", "n@x.io"), this->user("nobody", "n@x.io"), {})
                .error()
                .conflict_name(),
            "user changed");
}

TYPED_TEST_P(PeopleCases, TheLastActiveOwnerStays) {
  this->create_org(this->organisation("o1", "one"));
  this->create_user(this->user("u1", "a@x.io", UserRole::Owner));
  this->create_user(this->user("u2", "b@x.io", UserRole::Owner, UserStatus::Invited));  // invited: not active
  const UserRecord owner = this->stored_user("o1", "u1");

  UserRecord demoted = owner;
  demoted.role = UserRole::Admin;
  UserRecord deactivated = owner;
  deactivated.status = UserStatus::Deactivated;
  for (const UserRecord& change : {demoted, deactivated}) {
    auto updated = this->users().update_user(owner, change, this->events({"ev-1"}));
    ASSERT_FALSE(updated);
    EXPECT_TRUE(updated.error().is_conflict());
    EXPECT_EQ(updated.error().conflict_name(), "last owner");
  }
  EXPECT_FALSE(this->committed("ev-1"));
  EXPECT_EQ(this->stored_user("o1", "u1"), owner);
  EXPECT_EQ(*this->users().count_active_owners("o1"), 1u);

  this->create_user(this->user("u3", "c@x.io", UserRole::Owner));
  EXPECT_EQ(*this->users().count_active_owners("o1"), 2u);
  ASSERT_TRUE(this->users().update_user(owner, demoted, {}));
  EXPECT_EQ(*this->users().count_active_owners("o1"), 1u);
  EXPECT_EQ(*this->users().count_active_owners("elsewhere"), 0u);
}

TYPED_TEST_P(PeopleCases, UsersPageByEmailWithAPrefixFilter) {
  this->create_org(this->organisation("o1", "one"));
  for (auto [id, email, name] : {std::tuple{"u1", "carol@x.io", "Carol King"}, std::tuple{"u2", "ann@x.io", "Ann Lee"},
                                 std::tuple{"u3", "bob@x.io", "Bob Lee"}, std::tuple{"u4", "dan@x.io", "Dan Raymond-Montgomery-Fitzwilliam"}}) {
    UserRecord u = this->user(id, email);
    set_user_email_and_name(u, email, name);
    this->create_user(u);
  }
  struct Case {
    std::optional<std::string_view> filter;
    std::optional<std::string> after;
    std::uint32_t limit;
    const char* ids;
    std::optional<std::string> next;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, 2, "u2 u3 ", "bob@x.io"},
      {std::nullopt, "bob@x.io", 2, "u1 u4 ", std::nullopt},
      {std::nullopt, std::nullopt, 0, "", std::nullopt},
      {"LEE", std::nullopt, 1, "u2 ", "ann@x.io"},
      {"LEE", "ann@x.io", 1, "u3 ", std::nullopt},
      // Only whole stored prefixes match.
      {"lee x", std::nullopt, 10, "", std::nullopt},
      {"carol king", std::nullopt, 10, "u1 ", std::nullopt},
      // A filter longer than 32 characters is cut to 32 before matching.
      {"DAN RAYMOND-MONTGOMERY-FITZWILLIXXX", std::nullopt, 10, "u4 ", std::nullopt},
  };
  for (const Case& c : cases) {
    auto page = this->users().list_users("o1", c.filter, PageRequest{c.after, c.limit});
    ASSERT_TRUE(page);
    std::string ids;
    for (const auto& u : page->items) ids += u.id + " ";
    EXPECT_EQ(ids, c.ids) << c.filter.value_or("-") << " after " << c.after.value_or("-");
    EXPECT_EQ(page->next_cursor, c.next) << c.filter.value_or("-") << " after " << c.after.value_or("-");
  }
}

TYPED_TEST_P(PeopleCases, IdentitiesAreFoundAcrossOrganisations) {
  this->create_org(this->organisation("o1", "one"));
  this->create_org(this->organisation("o2", "two"));
  UserRecord a = this->user("u9", "a@x.io", UserRole::Member, UserStatus::Active, "o2");
  a.identity = UserIdentity{"https://issuer", "sub-1"};
  UserRecord b = this->user("u5", "a@x.io");
  b.identity = a.identity;
  UserRecord c = this->user("u6", "c@x.io");
  c.identity = UserIdentity{"https://issuer", "sub-2"};
  for (const auto& u : {a, b, c}) this->create_user(u);
  auto found = this->users().find_users_by_identity(*a.identity);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, (std::vector<UserKey>{{"o1", "u5"}, {"o2", "u9"}}));
  EXPECT_TRUE(this->users().find_users_by_identity(UserIdentity{"https://other", "sub-1"})->empty());

  UserRecord moved = c;
  moved.identity = UserIdentity{"https://other", "sub-1"};
  ASSERT_TRUE(this->users().update_user(c, moved, {}));
  EXPECT_EQ(*this->users().find_users_by_identity(*moved.identity), (std::vector<UserKey>{{"o1", "u6"}}));
}

TYPED_TEST_P(PeopleCases, AChangeOfTheUsersKeyIsRefusedOrIgnoredAsTheBackEndDecides) {
  this->create_org(this->organisation("o1", "one"));
  this->create_user(this->user("u1", "a@x.io"));
  const UserRecord read = this->stored_user("o1", "u1");
  UserRecord other_address = read;
  set_user_email_and_name(other_address, "new@x.io", read.display_name);
  auto updated = this->users().update_user(read, other_address, this->events({"ev-1"}));
  if (TestFixture::kTraits.refuses_user_key_changes) {
    ASSERT_FALSE(updated);
    EXPECT_FALSE(updated.error().is_conflict());
    EXPECT_EQ(updated.error().text(), "a user's organisation, id and email cannot change");
    EXPECT_FALSE(this->committed("ev-1"));
  } else {
    ASSERT_TRUE(updated);
  }
  // Either way the stored address stays.
  EXPECT_EQ(this->stored_user("o1", "u1").email_lower, "a@x.io");
}

REGISTER_TYPED_TEST_SUITE_P(PeopleCases, ATakenSlugConflictsAndAddsNothing,
                            AnExistingIdUnderAFreeSlugReplacesTheRecordAndKeepsTheOldClaim,
                            OrganisationsPageInSlugOrder, UpdateTakesOnlyItsFiveFields, LoginConfigIsACompareAndSet,
                            LogoAndAppApprovalChangeOnlyThemselvesAndUpdatedAt,
                            TheOwnerOfANewOrganisationIsWrittenAsGiven, TheEmailIsUniqueWithinAnOrganisation,
                            TheUserCountFollowsCreationDeactivationAndDeletion,
                            AStaleChangeOfAFieldFailsWhileOtherChangesMerge, StaleChecksComparePerField,
                            TheLastActiveOwnerStays, UsersPageByEmailWithAPrefixFilter,
                            IdentitiesAreFoundAcrossOrganisations,
                            AChangeOfTheUsersKeyIsRefusedOrIgnoredAsTheBackEndDecides);

}  // namespace rux::store::testing
