// The row routine of the `audit` table: one entry, keyed by its event id alone, written
// inside the caller's transaction. The audit store's append and the member writes of the
// space store write entries through it, so both write the same row and JSON.
#pragma once

#include "core/store/sqlite/sqlite_store.hpp"
#include "records/audit_export_records.hpp"

namespace rux::store::sqlite {

// Inserts or replaces the entry. `expires_ns` is NULL for a zero retention (kept without
// end), else the transaction's now plus the retention.
[[nodiscard]] StoreResult<void> write_audit_row(Tx& tx, const AuditRecord& entry);

}  // namespace rux::store::sqlite
