// Organisations and users over the SQLite store, where only the database shows: the
// bodies and key columns the writes leave, the rows a refused write leaves alone, the
// outbox rows that commit with a write, and the space memberships deleting a user
// removes. The behaviour both back ends share (slug claims, paging, the narrow updates,
// the merge update, the last-owner guard, the user count) runs from store/testing/
// people_cases.hpp.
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
    return testing::make_organisation(std::move(id), std::move(slug), t_);
  }
  UserRecord user(std::string id, std::string email, UserRole role = UserRole::Member,
                  UserStatus status = UserStatus::Active, std::string org = "o1") const {
    return testing::make_user(std::move(id), std::move(email), t_, role, status, std::move(org));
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

TEST_F(PeopleStoresTest, ARefusedCreateLeavesTheRowsAndTheOutboxAsTheyWere) {
  const std::vector<OutboxEvent> events = {event("ev-1")};
  ASSERT_TRUE(orgs().create_organisation(organisation("o1", "acme"), events));
  EXPECT_EQ(outbox_rows(), 1);
  EXPECT_EQ(query_text(*store_, "SELECT body FROM organisations"), write_record(organisation("o1", "acme")));
  EXPECT_EQ(query_text(*store_, "SELECT organisation_id FROM organisation_slugs WHERE slug = 'acme'"), "o1");

  const std::vector<OutboxEvent> more = {event("ev-2")};
  ASSERT_FALSE(orgs().create_organisation(organisation("o2", "acme"), more));
  ASSERT_FALSE(orgs().create_organisation_with_owner(organisation("o2", "acme"), user("u1", "a@x.io", UserRole::Owner),
                                                     more));
  EXPECT_EQ(outbox_rows(), 1);
  EXPECT_EQ(query_int(*store_, "SELECT count(*) FROM organisations"), 1);
  EXPECT_EQ(query_int(*store_, "SELECT count(*) FROM organisation_slugs"), 1);
  EXPECT_EQ(query_int(*store_, "SELECT count(*) FROM users"), 0);
}

TEST_F(PeopleStoresTest, UpdatesRewriteTheBodyAndKeepTheIssuerLink) {
  OrganisationRecord stored = organisation("o1", "acme");
  stored.logo = ImageName{std::string(64, 'b'), ImageFormat::Svg};
  stored.issuer_org_id = "iss-1";
  create_org(stored);
  // An update built from a copy without the link (read before it was made) keeps it.
  OrganisationRecord changed = stored;
  changed.issuer_org_id = std::nullopt;
  changed.name = "Acme Two";
  ASSERT_TRUE(orgs().update_organisation(changed, std::vector<OutboxEvent>{event("ev-1")}));
  EXPECT_EQ(query_text(*store_, "SELECT issuer_org_id FROM organisations"), "iss-1");
  EXPECT_EQ(orgs().get_organisation("o1").value()->name, "Acme Two");
  EXPECT_EQ(outbox_rows(), 1);

  ASSERT_TRUE(orgs().set_organisation_logo("o1", std::nullopt, t_.plus_seconds(1), {}));
  EXPECT_NE(query_text(*store_, "SELECT body FROM organisations").find("\"logo\":null"), std::string::npos);
  EXPECT_EQ(query_text(*store_, "SELECT body FROM organisations"), write_record(*orgs().get_organisation("o1").value()));
}

TEST_F(PeopleStoresTest, DeletingAUserRemovesItsSpaceMembershipsEvenWithoutAUserRow) {
  create_org(organisation("o1", "one"));
  create_user(user("u1", "a@x.io"));
  execute(*store_, "INSERT INTO workspace_members (organisation_id, workspace_id, user_id, body) "
                   "VALUES ('o1', 's1', 'ghost', '{}'), ('o1', 's1', 'u1', '{}'), ('o2', 's1', 'u1', '{}')");
  ASSERT_TRUE(users().delete_user(user("ghost", "g@x.io"), std::vector<OutboxEvent>{event("ev-1")}));
  EXPECT_EQ(outbox_rows(), 0);
  EXPECT_EQ(query_int(*store_, "SELECT count(*) FROM workspace_members WHERE user_id = 'ghost'"), 0);
  ASSERT_TRUE(users().delete_user(*users().get_user("o1", "u1").value(), std::vector<OutboxEvent>{event("ev-2")}));
  EXPECT_EQ(outbox_rows(), 1);
  // The same user id in another organisation keeps its membership.
  EXPECT_EQ(query_text(*store_, "SELECT organisation_id FROM workspace_members"), "o2");
  EXPECT_EQ(query_int(*store_, "SELECT count(*) FROM users"), 0);
}

TEST_F(PeopleStoresTest, AChangedIdentityRewritesTheLookupColumns) {
  create_org(organisation("o1", "one"));
  UserRecord u = user("u1", "a@x.io");
  u.identity = UserIdentity{"https://issuer", "sub-1"};
  create_user(u);
  UserRecord moved = u;
  moved.identity = UserIdentity{"https://other", "sub-2"};
  ASSERT_TRUE(users().update_user(u, moved, {}));
  EXPECT_EQ(query_text(*store_, "SELECT identity_issuer || ' ' || identity_subject FROM users"),
            "https://other sub-2");
  EXPECT_EQ(query_text(*store_, "SELECT email_lower FROM users"), "a@x.io");
}

}  // namespace
}  // namespace rux::store::sqlite
