// LeaseStore over SQLite: one `leases` row per name, naming its holder and the instant
// from which the lease counts as free. The holder renews by acquiring again; another
// holder takes a lease over only once its expiry has come, inside the same BEGIN
// IMMEDIATE transaction as the look, so two racing holders never both win, also across
// connections to the file.
//
// A time to live too long to add to now saturates at the latest instant: the lease is
// kept until released, never handed to the next caller at once.
#include "core/store/lease_store.hpp"

#include "core/store/sqlite/sqlite_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"
#include "core/store/sqlite/unix_nanos.hpp"

namespace rux::store::sqlite {

namespace {

constexpr Query<std::tuple<std::string, std::int64_t>, 1> kLease{
    "SELECT holder, expires_ns FROM leases WHERE name = ?1"};
constexpr Sql<3> kPutLease{"INSERT OR REPLACE INTO leases (name, holder, expires_ns) VALUES (?1, ?2, ?3)"};
constexpr Sql<2> kReleaseLease{"DELETE FROM leases WHERE name = ?1 AND holder = ?2"};

class SqliteLeaseStore final : public SqliteBacked<LeaseStore> {
 public:
  using SqliteBacked::SqliteBacked;

  StoreResult<bool> acquire_lease(std::string_view name, std::string_view holder, Duration ttl) override {
    // Read before the lock: a call that waited for it judges by when it started.
    const Timestamp now = db().now();
    const std::int64_t now_ns = unix_nanos(now);
    const std::int64_t expires_ns = unix_nanos(expiry_after(now, ttl));
    return db().write([&](Tx& tx) -> StoreResult<bool> {
      auto lease = tx.one(kLease, name);
      if (!lease) return std::unexpected(std::move(lease.error()));
      if (*lease) {
        const auto& [stored_holder, stored_expiry] = **lease;
        if (stored_holder != holder && now_ns < stored_expiry) return false;
      }
      if (auto put = tx.run(kPutLease, name, holder, expires_ns); !put) return std::unexpected(std::move(put.error()));
      return true;
    });
  }

  StoreResult<void> release_lease(std::string_view name, std::string_view holder) override {
    return db().write([&](Tx& tx) { return without_count(tx.run(kReleaseLease, name, holder)); });
  }
};

}  // namespace

std::shared_ptr<LeaseStore> make_lease_store(std::shared_ptr<SqliteStore> store) {
  return std::make_shared<SqliteLeaseStore>(std::move(store));
}

}  // namespace rux::store::sqlite
