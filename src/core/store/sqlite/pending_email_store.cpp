// PendingEmailStore over SQLite: the `pending_emails` rows that commit_effects writes
// beside the outbox event that carries each e-mail.
#include "core/store/pending_email_store.hpp"

#include "core/store/sqlite/sqlite_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"

namespace rux::store::sqlite {

namespace {

constexpr Query<std::string, 1> kSealedById{"SELECT sealed FROM pending_emails WHERE id = ?1"};
constexpr Sql<1> kDeleteById{"DELETE FROM pending_emails WHERE id = ?1"};

class SqlitePendingEmailStore final : public SqliteBacked<PendingEmailStore> {
 public:
  using SqliteBacked::SqliteBacked;

  StoreResult<std::optional<std::string>> get_pending_email(std::string_view id) override {
    return db().read([&](Read& r) { return r.one(kSealedById, id); });
  }

  StoreResult<void> delete_pending_email(std::string_view id) override {
    return db().write([&](Tx& tx) { return without_count(tx.run(kDeleteById, id)); });
  }
};

}  // namespace

std::shared_ptr<PendingEmailStore> make_pending_email_store(std::shared_ptr<SqliteStore> store) {
  return std::make_shared<SqlitePendingEmailStore>(std::move(store));
}

}  // namespace rux::store::sqlite
