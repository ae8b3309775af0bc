// Organisations and users over the SQLite store, reached through Stores: slug claims,
// paging, the narrow organisation updates, the user e-mail probe, the merge update with
// its stale-write check and last-owner guard, and the user count that follows them.
#include <gtest/gtest.h>

#include "core/store/organisation_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"
#include "core/store/sqlite/test_support.hpp"
#include "core/store/user_store.hpp"

namespace rux::store::sqlite {
namespace {

using namespace test_support;

class PeopleStoresTest : public ::testing::Test {
 protected:
  PeopleStoresTest() { serve_from_sqlite(stores_, store_); }

  OrganisationRecord organisation(std::string id, std::string slug) const {
    OrganisationRecord o;
    o.id = std::move(id);
    o.slug = std::move(slug);
    o.name = "Org " + o.id;
    o.created_at = t_;
    o.updated_at = t_;
    return o;
  }

  UserRecord user(std::string id, std::string email, UserRole role = UserRole::Member,
                  UserStatus status = UserStatus::Active, std::string org = "o1") const {
    UserRecord u;
    u.id = std::move(id);
    u.organisation_id = std::move(org);
    set_user_email_and_name(u, email, "Name of " + u.id);
    u.role = role;
    u.status = status;
    u.created_at = t_;
    u.updated_at = t_;
    return u;
  }

  std::int64_t user_count(std::string_view id = "o1") {
    auto o = orgs().get_organisation(id);
    EXPECT_TRUE(o && *o);
    return o && *o ? (*o)->user_count : -1;
  }
  std::int64_t outbox_rows() { return query_int(*store_, "SELECT count(*) FROM outbox"); }
  OrganisationStore& orgs() { return *stores_.organisations; }
  UserStore& users() { return *stores_.users; }

  void create_org(const OrganisationRecord& o) { ASSERT_TRUE(orgs().create_organisation(o, {})); }
  void create_user(const UserRecord& u) {
    auto created = users().create_user(u, {});
    ASSERT_TRUE(created) << created.error().chain_text();
  }

  ScratchFolder folder_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::shared_ptr<SqliteStore> store_ = open_store(folder_, clock_);
  Stores stores_;
  const Timestamp t_ = clock_->now();
};

// ---- organisations ----

TEST_F(PeopleStoresTest, ATakenSlugConflictsAndLeavesEverythingAsItWas) {
  const std::vector<OutboxEvent> events = {event("ev-1")};
  ASSERT_TRUE(orgs().create_organisation(organisation("o1", "acme"), events));
  EXPECT_EQ(outbox_rows(), 1);
  EXPECT_EQ(query_text(*store_, "SELECT body FROM organisations"), write_record(organisation("o1", "acme")));

  const std::vector<OutboxEvent> more = {event("ev-2")};
  for (const OrganisationRecord& again : {organisation("o2", "acme"), organisation("o1", "acme")}) {
    auto created = orgs().create_organisation(again, more);
    ASSERT_FALSE(created);
    EXPECT_TRUE(created.error().is_conflict());
    EXPECT_EQ(created.error().conflict_name(), "organisation slug");
    auto with_owner = orgs().create_organisation_with_owner(again, user("u1", "a@x.io", UserRole::Owner), more);
    ASSERT_FALSE(with_owner);
    EXPECT_EQ(with_owner.error().conflict_name(), "organisation slug");
  }
  EXPECT_EQ(outbox_rows(), 1);
  EXPECT_EQ(query_int(*store_, "SELECT count(*) FROM organisations"), 1);
  EXPECT_EQ(query_int(*store_, "SELECT count(*) FROM users"), 0);
  EXPECT_EQ((*orgs().get_organisation("o1"))->name, "Org o1");
}

TEST_F(PeopleStoresTest, AnExistingIdUnderAFreeSlugReplacesTheRowAndKeepsTheOldClaim) {
  create_org(organisation("o1", "first"));
  OrganisationRecord renamed = organisation("o1", "second");
  renamed.name = "Renamed";
  create_org(renamed);
  EXPECT_EQ(query_int(*store_, "SELECT count(*) FROM organisations"), 1);
  EXPECT_EQ((*orgs().get_organisation_by_slug("first"))->name, "Renamed");
  EXPECT_EQ((*orgs().get_organisation_by_slug("second"))->name, "Renamed");
  EXPECT_EQ(*orgs().get_organisation_by_slug("First"), std::nullopt);  // byte for byte
}

TEST_F(PeopleStoresTest, OrganisationsPageInSlugOrder) {
  create_org(organisation("o3", "charlie"));
  create_org(organisation("o1", "alpha"));
  create_org(organisation("o2", "bravo"));
  auto first = orgs().list_organisations(PageRequest{std::nullopt, 2});
  ASSERT_TRUE(first);
  ASSERT_EQ(first->items.size(), 2u);
  EXPECT_EQ(first->items[0].slug, "alpha");
  EXPECT_EQ(first->items[1].slug, "bravo");
  EXPECT_EQ(first->next_cursor, "bravo");
  auto second = orgs().list_organisations(PageRequest{first->next_cursor, 2});
  ASSERT_EQ(second->items.size(), 1u);
  EXPECT_EQ(second->items[0].slug, "charlie");
  EXPECT_EQ(second->next_cursor, std::nullopt);
  auto empty = orgs().list_organisations(PageRequest{std::nullopt, 0});
  EXPECT_TRUE(empty->items.empty());
  EXPECT_EQ(empty->next_cursor, std::nullopt);
  auto exact = orgs().list_organisations(PageRequest{std::nullopt, 3});
  EXPECT_EQ(exact->items.size(), 3u);
  EXPECT_EQ(exact->next_cursor, std::nullopt);
}

TEST_F(PeopleStoresTest, UpdateTakesOnlyItsSixFields) {
  OrganisationRecord stored = organisation("o1", "acme");
  stored.user_count = 4;
  stored.login_config.mfa_required = true;
  create_org(stored);

  OrganisationRecord changed = organisation("o1", "other-slug");
  changed.name = "New name";
  changed.brand_color = "#1a7f4b";
  changed.issuer_org_id = "iss-1";
  changed.members_create_workspaces = false;
  changed.default_locale = Locale::De;
  changed.updated_at = t_.plus_seconds(10);
  changed.user_count = 99;
  changed.logo = ImageName{std::string(64, 'a'), ImageFormat::Png};
  changed.app_approval = AppApprovalPolicy::OrgAdmins;
  ASSERT_TRUE(orgs().update_organisation(changed, std::vector<OutboxEvent>{event("ev-1")}));

  OrganisationRecord expected = stored;
  expected.name = "New name";
  expected.brand_color = "#1a7f4b";
  expected.issuer_org_id = "iss-1";
  expected.members_create_workspaces = false;
  expected.default_locale = Locale::De;
  expected.updated_at = t_.plus_seconds(10);
  EXPECT_EQ(*orgs().get_organisation("o1"), expected);
  EXPECT_EQ(query_text(*store_, "SELECT issuer_org_id FROM organisations"), "iss-1");
  EXPECT_EQ(outbox_rows(), 1);

  // The lowest id wins among organisations of one issuer organisation.
  OrganisationRecord zero = organisation("o0", "zero");
  zero.issuer_org_id = "iss-1";
  create_org(zero);
  EXPECT_EQ((*orgs().find_organisation_by_issuer("iss-1"))->id, "o0");
  EXPECT_EQ(*orgs().find_organisation_by_issuer("iss-2"), std::nullopt);

  auto missing = orgs().update_organisation(organisation("nope", "x"), std::vector<OutboxEvent>{event("ev-2")});
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().is_conflict());
  EXPECT_EQ(missing.error().text(), "organisation missing");
  EXPECT_EQ(outbox_rows(), 1);
}

TEST_F(PeopleStoresTest, LoginConfigIsACompareAndSet) {
  OrganisationRecord stored = organisation("o1", "acme");
  IdpRecord a;
  a.id = "a";
  a.issuer_idp_id = "ia";
  a.display_name = "A";
  IdpRecord b = a;
  b.id = "b";
  b.kind = IdentityProviderKind::Saml;
  stored.login_config.identity_providers = {a, b};
  create_org(stored);

  LoginConfigRecord replacement = stored.login_config;
  replacement.sso_enforced = true;
  LoginConfigRecord reordered = stored.login_config;
  std::swap(reordered.identity_providers[0], reordered.identity_providers[1]);
  LoginConfigRecord scope_added = stored.login_config;
  scope_added.identity_providers[0].scopes = {"openid"};
  for (const LoginConfigRecord& stale : {reordered, scope_added, LoginConfigRecord{}}) {
    auto swapped = orgs().update_login_config("o1", stale, replacement, t_.plus_seconds(5),
                                              std::vector<OutboxEvent>{event("ev-stale")});
    ASSERT_TRUE(swapped);
    EXPECT_FALSE(*swapped);
  }
  EXPECT_EQ(outbox_rows(), 0);
  EXPECT_EQ(*orgs().get_organisation("o1"), stored);

  auto swapped = orgs().update_login_config("o1", stored.login_config, replacement, t_.plus_seconds(5),
                                            std::vector<OutboxEvent>{event("ev-1")});
  ASSERT_TRUE(swapped);
  EXPECT_TRUE(*swapped);
  auto now = *orgs().get_organisation("o1");
  EXPECT_EQ(now->login_config, replacement);
  EXPECT_EQ(now->updated_at, t_.plus_seconds(5));
  EXPECT_EQ(outbox_rows(), 1);
}

TEST_F(PeopleStoresTest, LogoAndAppApprovalChangeOnlyThemselvesAndUpdatedAt) {
  OrganisationRecord stored = organisation("o1", "acme");
  stored.logo = ImageName{std::string(64, 'b'), ImageFormat::Svg};
  create_org(stored);
  ASSERT_TRUE(orgs().set_organisation_logo("o1", std::nullopt, t_.plus_seconds(1), {}));
  OrganisationRecord expected = stored;
  expected.logo.reset();
  expected.updated_at = t_.plus_seconds(1);
  EXPECT_EQ(*orgs().get_organisation("o1"), expected);
  EXPECT_NE(query_text(*store_, "SELECT body FROM organisations").find("\"logo\":null"), std::string::npos);

  ASSERT_TRUE(orgs().set_app_approval("o1", AppApprovalPolicy::OrgAdmins, t_.plus_seconds(2), {}));
  expected.app_approval = AppApprovalPolicy::OrgAdmins;
  expected.updated_at = t_.plus_seconds(2);
  EXPECT_EQ(*orgs().get_organisation("o1"), expected);
  EXPECT_EQ(orgs().set_app_approval("nope", AppApprovalPolicy::OrgAdmins, t_, {}).error().text(),
            "organisation missing");
}

TEST_F(PeopleStoresTest, TheOwnerOfANewOrganisationIsWrittenAsGiven) {
  OrganisationRecord o = organisation("o1", "acme");
  o.user_count = 1;
  const UserRecord owner = user("u1", "Owner@X.io", UserRole::Owner);
  ASSERT_TRUE(orgs().create_organisation_with_owner(o, owner, std::vector<OutboxEvent>{event("ev-1")}));
  EXPECT_EQ(*users().get_user("o1", "u1"), owner);
  EXPECT_EQ(user_count(), 1);
  EXPECT_EQ(outbox_rows(), 1);
}

// ---- users ----

TEST_F(PeopleStoresTest, TheEmailIsUniqueWithinAnOrganisation) {
  create_org(organisation("o1", "one"));
  create_org(organisation("o2", "two"));
  create_user(user("u1", "Ann@Example.com"));
  auto again = users().create_user(user("u2", "ann@example.COM"), std::vector<OutboxEvent>{event("ev-1")});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().conflict_name(), "user email");
  EXPECT_EQ(outbox_rows(), 0);
  create_user(user("u2", "ann@example.com", UserRole::Member, UserStatus::Active, "o2"));
  EXPECT_EQ((*users().find_user_by_email("o1", "ann@example.com"))->id, "u1");
  EXPECT_EQ(*users().find_user_by_email("o1", "Ann@Example.com"), std::nullopt);  // the caller lower-cases
  EXPECT_EQ(user_count("o1"), 1);
  EXPECT_EQ(user_count("o2"), 1);
}

TEST_F(PeopleStoresTest, TheUserCountFollowsCreationDeactivationAndDeletion) {
  create_org(organisation("o1", "one"));
  create_user(user("u1", "a@x.io"));
  create_user(user("u2", "b@x.io", UserRole::Member, UserStatus::Deactivated));
  create_user(user("u3", "c@x.io", UserRole::Member, UserStatus::Invited));
  EXPECT_EQ(user_count(), 2);

  const UserRecord active = *users().get_user("o1", "u1").value();
  UserRecord deactivated = active;
  deactivated.status = UserStatus::Deactivated;
  ASSERT_TRUE(users().update_user(active, deactivated, {}));
  EXPECT_EQ(user_count(), 1);
  ASSERT_TRUE(users().update_user(deactivated, active, {}));
  EXPECT_EQ(user_count(), 2);

  // Deleting follows the record passed in; a user without a row records nothing.
  ASSERT_TRUE(users().delete_user(user("u2", "b@x.io", UserRole::Member, UserStatus::Deactivated),
                                  std::vector<OutboxEvent>{event("ev-1")}));
  EXPECT_EQ(user_count(), 2);
  EXPECT_EQ(outbox_rows(), 1);
  execute(*store_, "INSERT INTO workspace_members (organisation_id, workspace_id, user_id, body) "
                   "VALUES ('o1', 's1', 'ghost', '{}'), ('o1', 's1', 'u1', '{}')");
  ASSERT_TRUE(users().delete_user(user("ghost", "g@x.io"), std::vector<OutboxEvent>{event("ev-2")}));
  EXPECT_EQ(outbox_rows(), 1);
  EXPECT_EQ(user_count(), 2);
  EXPECT_EQ(query_int(*store_, "SELECT count(*) FROM workspace_members WHERE user_id = 'ghost'"), 0);
  ASSERT_TRUE(users().delete_user(active, {}));
  EXPECT_EQ(user_count(), 1);
  EXPECT_EQ(query_int(*store_, "SELECT count(*) FROM workspace_members"), 0);
  EXPECT_EQ(*users().get_user("o1", "u1"), std::nullopt);

  // Without its organisation row a user is still kept; no count exists to follow.
  create_user(user("x1", "x@x.io", UserRole::Member, UserStatus::Active, "no-org"));
}

TEST_F(PeopleStoresTest, AStaleChangeOfAFieldFailsWhileOtherChangesMerge) {
  create_org(organisation("o1", "one"));
  create_user(user("u1", "a@x.io", UserRole::Owner));
  create_user(user("u2", "b@x.io"));
  const UserRecord read = *users().get_user("o1", "u2").value();  // two admins read the same user

  UserRecord renamed = read;
  renamed.display_name = "First admin's name";
  ASSERT_TRUE(users().update_user(read, renamed, {}));

  UserRecord avatar_only = read;
  avatar_only.avatar = ImageName{std::string(64, 'c'), ImageFormat::Webp};
  avatar_only.email = "changed@x.io";  // ignored without an error
  ASSERT_TRUE(users().update_user(read, avatar_only, {}));
  UserRecord expected = renamed;
  expected.avatar = avatar_only.avatar;
  EXPECT_EQ(*users().get_user("o1", "u2"), expected);

  UserRecord late_rename = read;
  late_rename.display_name = "Second admin's name";
  late_rename.avatar_url = "https://img";
  auto updated = users().update_user(read, late_rename, std::vector<OutboxEvent>{event("ev-1")});
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error().conflict_name(), "user changed");
  EXPECT_EQ(*users().get_user("o1", "u2"), expected);
  EXPECT_EQ(outbox_rows(), 0);
}

TEST_F(PeopleStoresTest, StaleChecksComparePerField) {
  create_org(organisation("o1", "one"));
  create_user(user("u1", "a@x.io", UserRole::Owner));
  create_user(user("u2", "b@x.io"));
  const UserRecord read = *users().get_user("o1", "u2").value();

  // Meanwhile someone changes role, identity and avatar of the stored user.
  UserRecord meanwhile = read;
  meanwhile.role = UserRole::Admin;
  meanwhile.identity = UserIdentity{"iss", "sub-1"};
  meanwhile.avatar_url = "https://new";
  ASSERT_TRUE(users().update_user(read, meanwhile, {}));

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
    auto updated = users().update_user(read, changed, {});
    EXPECT_EQ(updated.has_value(), !c.conflicts) << c.name;
    if (!updated) {
      EXPECT_EQ(updated.error().conflict_name(), "user changed") << c.name;
    }
  }
  const UserRecord now = *users().get_user("o1", "u2").value();
  EXPECT_TRUE(now.platform_admin);
  EXPECT_EQ(now.avatar_url, "https://new");  // the concurrent change survived the merge
  EXPECT_EQ(now.role, UserRole::Admin);

  // A stored status that differs from the one read is stale whatever the caller changes.
  UserRecord old_status = read;
  old_status.status = UserStatus::Invited;
  UserRecord locale_change = old_status;
  locale_change.locale = "de";
  EXPECT_EQ(users().update_user(old_status, locale_change, {}).error().conflict_name(), "user changed");
  EXPECT_EQ(users().update_user(user("nobody", "n@x.io"), user("nobody", "n@x.io"), {}).error().conflict_name(),
            "user changed");
}

TEST_F(PeopleStoresTest, TheLastActiveOwnerStays) {
  create_org(organisation("o1", "one"));
  create_user(user("u1", "a@x.io", UserRole::Owner));
  create_user(user("u2", "b@x.io", UserRole::Owner, UserStatus::Invited));  // invited: not active
  const UserRecord owner = *users().get_user("o1", "u1").value();

  UserRecord demoted = owner;
  demoted.role = UserRole::Admin;
  UserRecord deactivated = owner;
  deactivated.status = UserStatus::Deactivated;
  for (const UserRecord& change : {demoted, deactivated}) {
    auto updated = users().update_user(owner, change, std::vector<OutboxEvent>{event("ev-1")});
    ASSERT_FALSE(updated);
    EXPECT_EQ(updated.error().conflict_name(), "last owner");
  }
  EXPECT_EQ(outbox_rows(), 0);
  EXPECT_EQ(*users().count_active_owners("o1"), 1u);

  create_user(user("u3", "c@x.io", UserRole::Owner));
  EXPECT_EQ(*users().count_active_owners("o1"), 2u);
  ASSERT_TRUE(users().update_user(owner, demoted, {}));
  EXPECT_EQ(*users().count_active_owners("o1"), 1u);
  EXPECT_EQ(*users().count_active_owners("elsewhere"), 0u);
}

TEST_F(PeopleStoresTest, UsersPageByEmailWithAPrefixFilter) {
  create_org(organisation("o1", "one"));
  for (auto [id, email, name] : {std::tuple{"u1", "carol@x.io", "Carol King"}, std::tuple{"u2", "ann@x.io", "Ann Lee"},
                                 std::tuple{"u3", "bob@x.io", "Bob Lee"}, std::tuple{"u4", "dan@x.io", "Dan Ray"}}) {
    UserRecord u = user(id, email);
    set_user_email_and_name(u, email, name);
    create_user(u);
  }
  auto ids = [](const Page<UserRecord>& page) {
    std::string out;
    for (const auto& u : page.items) out += u.id + " ";
    return out;
  };
  auto first = users().list_users("o1", std::nullopt, PageRequest{std::nullopt, 2});
  EXPECT_EQ(ids(*first), "u2 u3 ");
  EXPECT_EQ(first->next_cursor, "bob@x.io");
  auto rest = users().list_users("o1", std::nullopt, PageRequest{first->next_cursor, 2});
  EXPECT_EQ(ids(*rest), "u1 u4 ");
  EXPECT_EQ(rest->next_cursor, std::nullopt);

  auto lee = users().list_users("o1", std::string_view("LEE"), PageRequest{std::nullopt, 1});
  EXPECT_EQ(ids(*lee), "u2 ");
  EXPECT_EQ(lee->next_cursor, "ann@x.io");
  EXPECT_EQ(ids(*users().list_users("o1", std::string_view("LEE"), PageRequest{lee->next_cursor, 1})), "u3 ");
  // Only whole stored prefixes match; a longer filter is cut to 32 characters.
  EXPECT_EQ(ids(*users().list_users("o1", std::string_view("lee x"), PageRequest{std::nullopt, 10})), "");
  EXPECT_EQ(ids(*users().list_users("o1", std::string_view("carol king") , PageRequest{std::nullopt, 10})), "u1 ");
  EXPECT_EQ(users().list_users("o1", std::nullopt, PageRequest{std::nullopt, 0})->next_cursor, std::nullopt);
}

TEST_F(PeopleStoresTest, IdentitiesAreFoundAcrossOrganisations) {
  create_org(organisation("o1", "one"));
  create_org(organisation("o2", "two"));
  UserRecord a = user("u9", "a@x.io", UserRole::Member, UserStatus::Active, "o2");
  a.identity = UserIdentity{"https://issuer", "sub-1"};
  UserRecord b = user("u5", "a@x.io");
  b.identity = a.identity;
  UserRecord c = user("u6", "c@x.io");
  c.identity = UserIdentity{"https://issuer", "sub-2"};
  for (const auto& u : {a, b, c}) create_user(u);
  auto found = users().find_users_by_identity(*a.identity);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, (std::vector<UserKey>{{"o1", "u5"}, {"o2", "u9"}}));
  EXPECT_TRUE(users().find_users_by_identity(UserIdentity{"https://other", "sub-1"})->empty());

  // Changing the identity rewrites the lookup columns.
  UserRecord moved = c;
  moved.identity = UserIdentity{"https://other", "sub-1"};
  ASSERT_TRUE(users().update_user(c, moved, {}));
  EXPECT_EQ(*users().find_users_by_identity(*moved.identity), (std::vector<UserKey>{{"o1", "u6"}}));
}

}  // namespace
}  // namespace rux::store::sqlite
