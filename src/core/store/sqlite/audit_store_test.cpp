// Audit entries and data exports over the SQLite store, where only the database shows:
// an entry's retention as its row's expiry (none for a zero retention, which no purge
// removes), envelopes kept in the stored body, and bodies that do not decode. The
// behaviour both back ends share runs from store/testing/usage_audit_export_cases.hpp.
#include <gtest/gtest.h>

#include "core/store/audit_store.hpp"
#include "core/store/data_export_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"
#include "core/store/sqlite/test_support.hpp"
#include "core/store/sqlite/unix_nanos.hpp"
#include "core/store/testing/usage_audit_export_cases.hpp"

namespace rux::store::sqlite {
namespace {

using namespace test_support;
using testing::audit_entry;

class SqliteAuditStoreTest : public ::testing::Test {
 protected:
  std::string listed(std::string_view principal) {
    auto entries = stores_.audit->list_principal_audit("o1", principal, 10);
    EXPECT_TRUE(entries) << entries.error().chain_text();
    std::string out;
    for (const AuditRecord& a : *entries) out += a.event_id + " ";
    return out;
  }

  ScratchFolder folder_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::shared_ptr<SqliteStore> store_ = open_store(folder_, clock_);
  Stores stores_ = [this] {
    Stores s;
    serve_from_sqlite(s, store_);
    return s;
  }();
  const Timestamp t_ = clock_->now();
};

TEST_F(SqliteAuditStoreTest, AZeroRetentionKeepsAnEntryThroughEveryPurge) {
  AuditRecord kept = audit_entry("o1", "kept", t_, "p", "user", "q");
  AuditRecord hour = audit_entry("o1", "hour", t_.plus_seconds(1), "p", "user", "q");
  hour.retention = StoredDuration{3600, 0};
  AuditRecord carried = audit_entry("o1", "carried", t_, "p", "user", "q");
  carried.retention = StoredDuration{0, 2'500'000'000};  // nanoseconds past a second carry
  ASSERT_TRUE(stores_.audit->append_audit(std::vector<AuditRecord>{kept, hour, carried}));
  EXPECT_EQ(query_text(*store_, "SELECT group_concat(event_id || ':' || ifnull(expires_ns - " +
                                    std::to_string(unix_nanos(t_)) + ", 'null'), ' ') "
                                    "FROM (SELECT * FROM audit ORDER BY event_id)"),
            "carried:2500000000 hour:3600000000000 kept:null");
  // The stored entry keeps its envelope; the list answers without it.
  EXPECT_EQ(query_text(*store_, "SELECT body FROM audit WHERE event_id = 'kept'"), write_record(kept));
  EXPECT_TRUE(stores_.audit->list_principal_audit("o1", "p", 10)->front().envelope.empty());

  clock_->advance_nanos(3'599'999'999'999);
  EXPECT_EQ(listed("p"), "hour kept ");
  clock_->advance_nanos(1);  // the hour is up: gone from the list before any purge
  EXPECT_EQ(listed("q"), "kept ");
  ASSERT_TRUE(store_->purge_expired_rows(std::numeric_limits<std::int64_t>::max()));
  EXPECT_EQ(query_text(*store_, "SELECT group_concat(event_id) FROM audit"), "kept");
  clock_->set(Timestamp{9'000'000'000, 0});
  EXPECT_EQ(listed("p"), "kept ");
}

TEST_F(SqliteAuditStoreTest, BodiesThatDoNotDecodeFailTheReads) {
  ASSERT_TRUE(stores_.audit->append_audit(std::vector<AuditRecord>{audit_entry("o1", "e1", t_, "p", "user", "q")}));
  DataExportRecord x = new_data_export_record("o1", "x1", "u1", "u1", "fr", t_);
  ASSERT_TRUE(stores_.data_exports->put_data_export(x, {}));
  EXPECT_EQ(query_text(*store_, "SELECT requested_by || '|' || body FROM data_exports"), "u1|" + write_record(x));

  // The list filters in SQL, so a bad body fails it when the filter selects it.
  execute(*store_, "UPDATE audit SET body = '{\"actor_user_id\":\"p\"}'");
  execute(*store_, "UPDATE data_exports SET body = '[]'");
  EXPECT_FALSE(stores_.audit->list_principal_audit("o1", "p", 10));
  EXPECT_FALSE(stores_.data_exports->get_data_export("o1", "x1"));
  EXPECT_FALSE(stores_.data_exports->list_data_exports("o1"));
  EXPECT_FALSE(stores_.data_exports->list_user_data_exports("o1", "u1", PageRequest{std::nullopt, 5}));
}

}  // namespace
}  // namespace rux::store::sqlite
