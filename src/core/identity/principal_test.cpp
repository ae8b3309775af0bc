// Loading a person's principal over the SQLite stores: who passes, who is refused, and
// the store-read retry around each read, with a fake sleeper so nothing really waits.
#include "core/identity/principal.hpp"

#include <gtest/gtest.h>

#include "core/app_state.hpp"
#include "core/store/organisation_store.hpp"
#include "core/store/session_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"
#include "core/store/sqlite/test_support.hpp"
#include "core/store/user_store.hpp"

namespace rux {
namespace {

using namespace store::sqlite::test_support;
using std::chrono::milliseconds;

// The SQLite user store, failing its first `failures` reads of a user with `error`.
class FlakyUsers final : public store::UserStore {
 public:
  FlakyUsers(std::shared_ptr<store::UserStore> real, int failures, store::StoreError error)
      : real_(std::move(real)), failures_(failures), error_(std::move(error)) {}
  int reads = 0;

  store::StoreResult<std::optional<UserRecord>> get_user(std::string_view o, std::string_view u) override {
    if (++reads <= failures_) return std::unexpected(error_);
    return real_->get_user(o, u);
  }
  store::StoreResult<void> create_user(const UserRecord& u, std::span<const OutboxEvent> e) override {
    return real_->create_user(u, e);
  }
  store::StoreResult<std::optional<UserRecord>> find_user_by_email(std::string_view o, std::string_view e) override {
    return real_->find_user_by_email(o, e);
  }
  store::StoreResult<store::Page<UserRecord>> list_users(std::string_view o, std::optional<std::string_view> f,
                                                         const store::PageRequest& p) override {
    return real_->list_users(o, f, p);
  }
  store::StoreResult<void> update_user(const UserRecord& a, const UserRecord& b,
                                       std::span<const OutboxEvent> e) override {
    return real_->update_user(a, b, e);
  }
  store::StoreResult<std::uint64_t> count_active_owners(std::string_view o) override {
    return real_->count_active_owners(o);
  }
  store::StoreResult<std::vector<store::UserKey>> find_users_by_identity(const UserIdentity& i) override {
    return real_->find_users_by_identity(i);
  }
  store::StoreResult<void> delete_user(const UserRecord& u, std::span<const OutboxEvent> e) override {
    return real_->delete_user(u, e);
  }

 private:
  std::shared_ptr<store::UserStore> real_;
  int failures_;
  store::StoreError error_;
};

class PrincipalTest : public ::testing::Test {
 protected:
  PrincipalTest() {
    store::sqlite::serve_from_sqlite(state_.stores, store_);
    state_.clock = clock_;
    state_.sleeper = sleeper_;
    OrganisationRecord o;
    o.id = "o1";
    o.slug = "one";
    o.name = "One";
    EXPECT_TRUE(state_.stores.organisations->create_organisation(o, {}));
    for (auto [id, status] : {std::pair{"active", UserStatus::Active}, std::pair{"invited", UserStatus::Invited},
                              std::pair{"gone", UserStatus::Deactivated}}) {
      UserRecord u = new_user_record(NewUser{.id = id, .organisation_id = "o1", .email = std::string(id) + "@x.io",
                                             .display_name = id, .role = UserRole::Member, .identity = std::nullopt},
                                     clock_->now());
      u.status = status;
      EXPECT_TRUE(state_.stores.users->create_user(u, {}));
    }
  }

  void make_users_flaky(int failures, store::StoreError error) {
    flaky_ = std::make_shared<FlakyUsers>(state_.stores.users, failures, std::move(error));
    state_.stores.users = flaky_;
  }

  ScratchFolder folder_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::shared_ptr<ManualSleeper> sleeper_ = std::make_shared<ManualSleeper>();
  std::shared_ptr<store::sqlite::SqliteStore> store_ = open_store(folder_, clock_);
  AppState state_;
  std::shared_ptr<FlakyUsers> flaky_;
};

void expect_unauthenticated(const Result<Principal>& p) {
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().status, 401);
  EXPECT_EQ(p.error().code, "unauthenticated");
  EXPECT_EQ(p.error().message, "a valid session is required");
}

TEST_F(PrincipalTest, ActiveAndInvitedPeoplePassOthersAreRefusedAlike) {
  auto active = load_user_principal(state_, std::nullopt, "o1", "active");
  ASSERT_TRUE(active);
  EXPECT_EQ(active->user_id(), "active");
  EXPECT_EQ(active->organisation.slug, "one");
  EXPECT_EQ(active->session, std::nullopt);
  EXPECT_TRUE(load_user_principal(state_, std::nullopt, "o1", "invited"));
  expect_unauthenticated(load_user_principal(state_, std::nullopt, "o1", "gone"));
  expect_unauthenticated(load_user_principal(state_, std::nullopt, "o1", "nobody"));

  // A user whose organisation row is gone: 401, not 404.
  UserRecord orphan = *state_.stores.users->get_user("o1", "active").value();
  orphan.organisation_id = "deleted-org";
  ASSERT_TRUE(state_.stores.users->create_user(orphan, {}));
  expect_unauthenticated(load_user_principal(state_, std::nullopt, "deleted-org", "active"));
}

TEST_F(PrincipalTest, SessionsAreLiveUntilTheirExpiry) {
  MintedSession minted = mint_local_owner_session(*state_.random, clock_->now(), "active", "o1");
  ASSERT_TRUE(state_.stores.sessions->create_session(minted.record));
  auto principal = authenticate_session(state_, minted.token);
  ASSERT_TRUE(principal);
  EXPECT_EQ(principal->session, minted.record);
  expect_unauthenticated(authenticate_session(state_, minted.token + "x"));
  expect_unauthenticated(authenticate_session(state_, minted.record.token_hash));  // the hash is no token

  clock_->set(minted.record.expires_at.plus_nanos(1));
  expect_unauthenticated(authenticate_session(state_, minted.token));
}

TEST_F(PrincipalTest, TransientReadsAreRetriedWithinTheirBudget) {
  struct Case {
    const char* name;
    int failures;
    bool transient;
    std::uint16_t status;  // 0: a principal
    int reads;
    std::vector<std::chrono::nanoseconds> waits;
  };
  const Case cases[] = {
      {"one busy read", 1, true, 0, 2, {milliseconds(100)}},
      {"three busy reads", 3, true, 503, 3, {milliseconds(100), milliseconds(400)}},
      {"a conflict is not retried", 1, false, 409, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sleeper_ = std::make_shared<ManualSleeper>();
    state_.sleeper = sleeper_;
    store::sqlite::serve_from_sqlite(state_.stores, store_);  // the plain store again
    make_users_flaky(c.failures, c.transient ? store::StoreError::transient("database is locked")
                                             : store::StoreError::conflict("user changed"));
    auto principal = load_user_principal(state_, std::nullopt, "o1", "active");
    EXPECT_EQ(flaky_->reads, c.reads);
    EXPECT_EQ(sleeper_->waits(), c.waits);
    if (c.status == 0) {
      EXPECT_TRUE(principal);
    } else {
      ASSERT_FALSE(principal);
      EXPECT_EQ(principal.error().status, c.status);
    }
  }
}

TEST_F(PrincipalTest, OrganisationMatch) {
  auto principal = *load_user_principal(state_, std::nullopt, "o1", "active");
  EXPECT_TRUE(ensure_organisation_match(principal, "o1"));
  auto other = ensure_organisation_match(principal, "o2");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().status, 404);
  EXPECT_EQ(other.error().message, "organisation not found");
  principal.user.platform_admin = true;
  EXPECT_TRUE(ensure_organisation_match(principal, "o2"));
  principal.service_identity = ServiceIdentityDetails{};
  EXPECT_FALSE(ensure_organisation_match(principal, "o2"));  // not through a service identity
}

}  // namespace
}  // namespace rux
