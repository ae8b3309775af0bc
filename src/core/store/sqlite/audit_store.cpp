// AuditStore over SQLite: one `audit` row per entry, keyed by organisation and event
// id, the AuditRecord whole in `body`. `expires_ns` is NULL for an entry kept for good
// (a zero retention), which purge_expired_rows never removes; otherwise the entry's
// retention from when it was written.
//
// The list of one principal's entries filters in SQL over the organisation's live rows
// (actor, or target of type "user"), newest first with LIMIT, so it decodes only the
// entries it answers, however long the organisation's log grows.
#include "core/store/audit_store.hpp"

#include "core/store/duration.hpp"
#include "core/store/sqlite/sqlite_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"
#include "core/store/sqlite/unix_nanos.hpp"

namespace rux::store::sqlite {

namespace {

constexpr Sql<5> kPutAudit{
    "INSERT OR REPLACE INTO audit (organisation_id, event_id, occurred_at_ns, expires_ns, body) "
    "VALUES (?1, ?2, ?3, ?4, ?5)"};
constexpr Query<AuditRecord, 4> kPrincipalAudit{
    "an audit entry",
    "SELECT body FROM audit WHERE organisation_id = ?1 AND (expires_ns IS NULL OR expires_ns > ?2) "
    "AND (json_extract(body, '$.actor_user_id') = ?3 "
    "OR (json_extract(body, '$.target_type') = 'user' AND json_extract(body, '$.target_id') = ?3)) "
    "ORDER BY occurred_at_ns DESC, event_id LIMIT ?4"};

// The `expires_ns` of an entry written at `now`: none for a zero retention.
std::optional<std::int64_t> audit_expiry(Timestamp now, StoredDuration retention) {
  if (retention.is_zero()) return std::nullopt;
  constexpr std::uint32_t kBillion = 1'000'000'000;
  const std::uint64_t carry = retention.nanos / kBillion;
  const std::uint64_t secs = retention.secs > UINT64_MAX - carry ? UINT64_MAX : retention.secs + carry;
  return unix_nanos(expiry_after(now, Duration{secs, retention.nanos % kBillion}));
}

class SqliteAuditStore final : public SqliteBacked<AuditStore> {
 public:
  using SqliteBacked::SqliteBacked;

  StoreResult<void> append_audit(std::span<const AuditRecord> entries) override {
    const Timestamp now = db().now();
    return db().write([&](Tx& tx) -> StoreResult<void> {
      for (const AuditRecord& entry : entries) {
        auto put = tx.run(kPutAudit, entry.organisation_id, entry.event_id, unix_nanos(entry.occurred_at),
                          audit_expiry(now, entry.retention), write_record(entry));
        if (!put) return std::unexpected(std::move(put.error()));
      }
      return {};
    });
  }

  StoreResult<std::vector<AuditRecord>> list_principal_audit(std::string_view organisation_id,
                                                             std::string_view principal_id,
                                                             std::uint64_t limit) override {
    auto entries = db().read([&](Read& r) {
      return r.all(kPrincipalAudit, organisation_id, unix_nanos(r.now()), principal_id, limit);
    });
    if (entries) {
      for (AuditRecord& entry : *entries) entry.envelope.clear();
    }
    return entries;
  }
};

}  // namespace

std::shared_ptr<AuditStore> make_audit_store(std::shared_ptr<SqliteStore> store) {
  return std::make_shared<SqliteAuditStore>(std::move(store));
}

}  // namespace rux::store::sqlite
