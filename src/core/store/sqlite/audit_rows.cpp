#include "core/store/sqlite/audit_rows.hpp"

#include "core/store/duration.hpp"
#include "core/store/sqlite/unix_nanos.hpp"

namespace rux::store::sqlite {

namespace {

constexpr Sql<5> kPutAudit{
    "INSERT OR REPLACE INTO audit (event_id, organisation_id, occurred_at_ns, expires_ns, body) "
    "VALUES (?1, ?2, ?3, ?4, ?5)"};

}  // namespace

StoreResult<void> write_audit_row(Tx& tx, const AuditRecord& entry) {
  std::optional<std::int64_t> expires;
  if (!entry.retention.is_zero())
    expires = unix_nanos(expiry_after(tx.now(), Duration{entry.retention.secs, entry.retention.nanos}));
  return without_count(tx.run(kPutAudit, entry.event_id, entry.organisation_id, unix_nanos(entry.occurred_at), expires,
                              write_record(entry)));
}

}  // namespace rux::store::sqlite
