// Leases over the SQLite store, where only the database shows: the row a refused
// acquisition leaves alone, the expiry stored for a time to live too long to add, and
// two stores over one file, whose holders race through the database's own lock. The
// behaviour both back ends share runs from store/testing/coordination_cases.hpp.
#include <gtest/gtest.h>

#include "core/store/lease_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"
#include "core/store/sqlite/test_support.hpp"
#include "core/store/sqlite/unix_nanos.hpp"

namespace rux::store::sqlite {
namespace {

using namespace test_support;

class SqliteLeaseStoreTest : public ::testing::Test {
 protected:
  std::string row() { return query_text(*store_, "SELECT holder || '|' || expires_ns FROM leases"); }

  ScratchFolder folder_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::shared_ptr<SqliteStore> store_ = open_store(folder_, clock_);
  Stores stores_;
  LeaseStore& leases_ = (serve_from_sqlite(stores_, store_), *stores_.leases);
  const Timestamp t_ = clock_->now();
};

TEST_F(SqliteLeaseStoreTest, ARefusedHolderLeavesTheRowAsItWas) {
  ASSERT_TRUE(*leases_.acquire_lease("n", "a", Duration{30, 0}));
  const std::string held = "a|" + std::to_string(unix_nanos(t_.plus_seconds(30)));
  EXPECT_EQ(row(), held);
  clock_->advance_nanos(29'999'999'999);
  EXPECT_FALSE(*leases_.acquire_lease("n", "b", Duration{300, 0}));
  EXPECT_EQ(row(), held);
  ASSERT_TRUE(leases_.release_lease("n", "b"));
  EXPECT_EQ(row(), held);

  // A time to live too long to add keeps the lease until the latest instant.
  clock_->advance_nanos(1);
  ASSERT_TRUE(*leases_.acquire_lease("n", "b", Duration{std::uint64_t{1} << 63, 0}));
  EXPECT_EQ(row(), "b|" + std::to_string(std::numeric_limits<std::int64_t>::max()));
}

TEST_F(SqliteLeaseStoreTest, TwoStoresOverOneFileShareTheLease) {
  std::shared_ptr<SqliteStore> other = open_store(folder_, clock_);
  Stores other_stores;
  serve_from_sqlite(other_stores, other);
  ASSERT_TRUE(*leases_.acquire_lease("n", "a", Duration{30, 0}));
  EXPECT_FALSE(*other_stores.leases->acquire_lease("n", "b", Duration{30, 0}));
  ASSERT_TRUE(leases_.release_lease("n", "a"));
  EXPECT_TRUE(*other_stores.leases->acquire_lease("n", "b", Duration{30, 0}));
  EXPECT_FALSE(*leases_.acquire_lease("n", "a", Duration{30, 0}));
}

}  // namespace
}  // namespace rux::store::sqlite
