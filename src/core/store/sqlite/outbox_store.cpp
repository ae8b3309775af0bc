// OutboxStore over SQLite: the `outbox` rows that every write's commit_effects adds
// unpublished and without expiry. Listing pages the unpublished rows of one shard by id
// over the partial index of unpublished rows; marking one published gives it the
// relay's retention, after which purge_expired_rows removes it.
#include "core/store/outbox_store.hpp"

#include "core/store/sqlite/sqlite_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"
#include "core/store/sqlite/unix_nanos.hpp"

namespace rux::store::sqlite {

namespace {

constexpr Sql<2> kMarkPublished{"UPDATE outbox SET published = 1, expires_ns = ?2 WHERE id = ?1"};
constexpr Query<OutboxEvent, 4> kUnpublished{
    "an outbox event",
    "SELECT body FROM outbox WHERE published = 0 AND shard = ?1 AND created_at_ns < ?2 "
    "AND (?3 IS NULL OR id > ?3) ORDER BY id LIMIT ?4"};

class SqliteOutboxStore final : public SqliteBacked<OutboxStore> {
 public:
  using SqliteBacked::SqliteBacked;

  StoreResult<void> append_outbox(std::span<const OutboxEvent> events) override {
    return db().write(events, [](Tx&) -> StoreResult<void> { return {}; });
  }

  StoreResult<void> mark_outbox_published(std::string_view event_id, Duration retention) override {
    const std::int64_t expires_ns = unix_nanos(expiry_after(db().now(), retention));
    return db().write([&](Tx& tx) { return without_count(tx.run(kMarkPublished, event_id, expires_ns)); });
  }

  StoreResult<Page<OutboxEvent>> list_unpublished_outbox(std::int32_t shard, Timestamp created_before,
                                                         std::optional<std::string_view> after,
                                                         std::uint64_t limit) override {
    auto events =
        db().read([&](Read& r) { return r.all(kUnpublished, shard, unix_nanos(created_before), after, limit); });
    if (!events) return std::unexpected(std::move(events.error()));
    Page<OutboxEvent> page{std::move(*events), std::nullopt};
    // A full page gives its last id even when nothing follows: the next call then
    // answers an empty page, which costs one read and spares a count.
    if (limit != 0 && page.items.size() == limit) page.next_cursor = page.items.back().id;
    return page;
  }
};

}  // namespace

std::shared_ptr<OutboxStore> make_outbox_store(std::shared_ptr<SqliteStore> store) {
  return std::make_shared<SqliteOutboxStore>(std::move(store));
}

}  // namespace rux::store::sqlite
