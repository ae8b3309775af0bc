// ProcessedEventStore over SQLite: a `processed_events` row per consumer and event,
// which counts until its expiry (an expired row not yet purged no longer counts).
#include "core/store/processed_event_store.hpp"

#include "core/store/sqlite/sqlite_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"
#include "core/store/sqlite/unix_nanos.hpp"

namespace rux::store::sqlite {

namespace {

constexpr Query<std::int64_t, 3> kProcessed{
    "SELECT 1 FROM processed_events WHERE consumer = ?1 AND event_id = ?2 AND expires_ns > ?3"};
constexpr Sql<3> kMarkProcessed{
    "INSERT OR REPLACE INTO processed_events (consumer, event_id, expires_ns) VALUES (?1, ?2, ?3)"};

class SqliteProcessedEventStore final : public SqliteBacked<ProcessedEventStore> {
 public:
  using SqliteBacked::SqliteBacked;

  StoreResult<bool> is_event_processed(std::string_view consumer, std::string_view event_id) override {
    auto row = db().read([&](Read& r) { return r.one(kProcessed, consumer, event_id, unix_nanos(r.now())); });
    if (!row) return std::unexpected(std::move(row.error()));
    return row->has_value();
  }

  StoreResult<void> mark_event_processed(std::string_view consumer, std::string_view event_id,
                                         Duration retention) override {
    const std::int64_t expires_ns = unix_nanos(expiry_after(db().now(), retention));
    return db().write([&](Tx& tx) { return without_count(tx.run(kMarkProcessed, consumer, event_id, expires_ns)); });
  }
};

}  // namespace

std::shared_ptr<ProcessedEventStore> make_processed_event_store(std::shared_ptr<SqliteStore> store) {
  return std::make_shared<SqliteProcessedEventStore>(std::move(store));
}

}  // namespace rux::store::sqlite
