// LoginFlowStore over SQLite: `login_flows` rows of a sealed text and its expiry. An
// expired flow reads as none and stays until the purge, or until a take removes it.
#include "core/store/login_flow_store.hpp"

#include "core/store/sqlite/sqlite_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"
#include "core/store/sqlite/unix_nanos.hpp"

namespace rux::store::sqlite {

namespace {

class SqliteLoginFlowStore final : public SqliteBacked<LoginFlowStore> {
 public:
  using SqliteBacked::SqliteBacked;

  StoreResult<void> put_login_flow(std::string_view id_hash, std::string_view sealed,
                                   std::chrono::nanoseconds ttl) override {
    return db().write([&](Tx& tx) {
      return without_count(
          tx.execute_cached("INSERT OR REPLACE INTO login_flows (id_hash, sealed, expires_ns) VALUES (?1, ?2, ?3)",
                            id_hash, sealed, expiry_nanos(tx.now(), ttl)));
    });
  }

  StoreResult<std::optional<std::string>> get_login_flow(std::string_view id_hash) override {
    return db().read([&](LockedConnection& connection) {
      return connection.find_text("SELECT sealed FROM login_flows WHERE id_hash = ?1 AND expires_ns > ?2", id_hash,
                                  unix_nanos(connection.now()));
    });
  }

  StoreResult<void> delete_login_flow(std::string_view id_hash) override {
    return db().write([&](Tx& tx) {
      return without_count(tx.execute_cached("DELETE FROM login_flows WHERE id_hash = ?1", id_hash));
    });
  }

  // Deletes and reads in one transaction, so two takes of one flow hand it to one
  // caller only; an expired flow is removed all the same.
  StoreResult<std::optional<std::string>> take_login_flow(std::string_view id_hash) override {
    return db().write([&](Tx& tx) -> StoreResult<std::optional<std::string>> {
      auto statement = tx.fresh("DELETE FROM login_flows WHERE id_hash = ?1 RETURNING sealed, expires_ns");
      if (!statement) return std::unexpected(std::move(statement.error()));
      if (auto bound = statement->bind_all(id_hash); !bound) return std::unexpected(std::move(bound.error()));
      auto row = statement->step();
      if (!row) return std::unexpected(std::move(row.error()));
      if (!*row) return std::nullopt;
      std::optional<std::string> sealed;
      if (unix_nanos(tx.now()) < statement->column_int64(1)) sealed = std::string(statement->column_text(0));
      if (auto finished = statement->run(); !finished) return std::unexpected(std::move(finished.error()));
      return sealed;
    });
  }
};

}  // namespace

std::shared_ptr<LoginFlowStore> make_login_flow_store(std::shared_ptr<SqliteStore> store) {
  return std::make_shared<SqliteLoginFlowStore>(std::move(store));
}

}  // namespace rux::store::sqlite
