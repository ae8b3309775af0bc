// StoreHealth over SQLite: one trivial query under the connection lock.
#include "core/store/store_health.hpp"

#include "core/store/sqlite/sqlite_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"

namespace rux::store::sqlite {

namespace {

class SqliteStoreHealth final : public SqliteBacked<StoreHealth> {
 public:
  using SqliteBacked::SqliteBacked;

  StoreResult<void> ping() override {
    return db().read([](LockedConnection& connection) -> StoreResult<void> {
      auto one = connection.find_text("SELECT 1");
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
