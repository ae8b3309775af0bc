// The audit entries, keyed by event id alone: an entry written again under the same id
// replaces the earlier one. The audit store and the space store's member writes store
// entries here in the same way.
#pragma once

#include "core/store/memory/keyed_table.hpp"
#include "records/audit_export_records.hpp"

namespace rux::store::memory {

struct AuditTables {
  KeyedTable<1, AuditRecord> audit;  // event id

  void append(const AuditRecord& entry) { audit.put({entry.event_id}, entry); }
};

}  // namespace rux::store::memory
