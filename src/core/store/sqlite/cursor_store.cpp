// CursorStore over SQLite: the `cursors` table of named opaque texts.
#include "core/store/cursor_store.hpp"

#include "core/store/sqlite/sqlite_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"

namespace rux::store::sqlite {

namespace {

constexpr Query<std::string, 1> kCursorByName{"SELECT cursor FROM cursors WHERE name = ?1"};
constexpr Sql<2> kPutCursor{"INSERT OR REPLACE INTO cursors (name, cursor) VALUES (?1, ?2)"};

class SqliteCursorStore final : public SqliteBacked<CursorStore> {
 public:
  using SqliteBacked::SqliteBacked;

  StoreResult<std::optional<std::string>> get_cursor(std::string_view name) override {
    return db().read([&](Read& r) { return r.one(kCursorByName, name); });
  }

  StoreResult<void> set_cursor(std::string_view name, std::string_view cursor) override {
    return db().write([&](Tx& tx) { return without_count(tx.run(kPutCursor, name, cursor)); });
  }
};

}  // namespace

std::shared_ptr<CursorStore> make_cursor_store(std::shared_ptr<SqliteStore> store) {
  return std::make_shared<SqliteCursorStore>(std::move(store));
}

}  // namespace rux::store::sqlite
