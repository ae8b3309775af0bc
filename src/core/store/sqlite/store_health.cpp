// StoreHealth over SQLite: one trivial query on a read connection.
#include "core/store/store_health.hpp"

#include "core/store/sqlite/sqlite_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"

namespace rux::store::sqlite {

namespace {

constexpr Query<std::int64_t, 0> kOne{"SELECT 1"};

class SqliteStoreHealth final : public SqliteBacked<StoreHealth> {
 public:
  using SqliteBacked::SqliteBacked;

  StoreResult<void> ping() override {
    return db().read([](Read& r) -> StoreResult<void> {
      auto one = r.one(kOne);
      if (!one) return std::unexpected(std::move(one.error()));
      if (!*one) return std::unexpected(StoreError::backend("SELECT 1 answered no row"));
      return {};
    });
  }
};

}  // namespace

std::shared_ptr<StoreHealth> make_store_health(std::shared_ptr<SqliteStore> store) {
  return std::make_shared<SqliteStoreHealth>(std::move(store));
}

}  // namespace rux::store::sqlite
