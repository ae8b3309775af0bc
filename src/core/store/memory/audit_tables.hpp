// The audit entries under (organisation, event id): an entry written again under the
// same key replaces the earlier one. The audit store and the space store's member writes
// share this one table, so what either writes the audit store lists.
#pragma once

#include "core/store/memory/keyed_table.hpp"
#include "records/audit_export_records.hpp"

namespace rux::store::memory {

struct AuditTables {
  KeyedTable<2, AuditRecord> entries;  // (organisation id, event id)

  void append(const AuditRecord& entry) { entries.put({entry.organisation_id, entry.event_id}, entry); }
};

}  // namespace rux::store::memory
