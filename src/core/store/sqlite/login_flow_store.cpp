// LoginFlowStore over SQLite: `login_flows` rows of a sealed text and its expiry. An
// expired flow reads as none and stays until the purge, or until a take removes it.
#include "core/store/login_flow_store.hpp"

#include "core/store/sqlite/sqlite_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"
#include "core/store/sqlite/unix_nanos.hpp"

namespace rux::store::sqlite {

namespace {

constexpr Sql<3> kPutFlow{"INSERT OR REPLACE INTO login_flows (id_hash, sealed, expires_ns) VALUES (?1, ?2, ?3)"};
constexpr Query<std::string, 2> kLiveFlow{"SELECT sealed FROM login_flows WHERE id_hash = ?1 AND expires_ns > ?2"};
constexpr Sql<1> kDeleteFlow{"DELETE FROM login_flows WHERE id_hash = ?1"};
constexpr Query<std::tuple<std::string, std::int64_t>, 1> kTakeFlow{
    "DELETE FROM login_flows WHERE id_hash = ?1 RETURNING sealed, expires_ns"};

class SqliteLoginFlowStore final : public SqliteBacked<LoginFlowStore> {
 public:
  using SqliteBacked::SqliteBacked;

  StoreResult<void> put_login_flow(std::string_view id_hash, std::string_view sealed,
                                   std::chrono::nanoseconds ttl) override {
    return db().write(
        [&](Tx& tx) { return without_count(tx.run(kPutFlow, id_hash, sealed, expiry_nanos(tx.now(), ttl))); });
  }

  StoreResult<std::optional<std::string>> get_login_flow(std::string_view id_hash) override {
    return db().read([&](Read& r) { return r.one(kLiveFlow, id_hash, unix_nanos(r.now())); });
  }

  StoreResult<void> delete_login_flow(std::string_view id_hash) override {
    return db().write([&](Tx& tx) { return without_count(tx.run(kDeleteFlow, id_hash)); });
  }

  // Deletes and reads in one transaction, so two takes of one flow hand it to one
  // caller only; an expired flow is removed all the same.
  StoreResult<std::optional<std::string>> take_login_flow(std::string_view id_hash) override {
    return db().write([&](Tx& tx) -> StoreResult<std::optional<std::string>> {
      auto taken = tx.one(kTakeFlow, id_hash);
      if (!taken) return std::unexpected(std::move(taken.error()));
      if (!*taken) return std::nullopt;
      auto& [sealed, expires_ns] = **taken;
      if (unix_nanos(tx.now()) >= expires_ns) return std::nullopt;
      return std::move(sealed);
    });
  }
};

}  // namespace

std::shared_ptr<LoginFlowStore> make_login_flow_store(std::shared_ptr<SqliteStore> store) {
  return std::make_shared<SqliteLoginFlowStore>(std::move(store));
}

}  // namespace rux::store::sqlite
