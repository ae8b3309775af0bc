// AuditStore: the organisations' audit entries, one per domain event worth keeping,
// and the list of the entries about one person (read by the personal data export and
// by the service identities).
//
// An entry is stored under its organisation and event id: writing the same event id
// again in the same organisation replaces the entry, while another organisation's
// entry of that id is another entry and can never overwrite this one. A back end that
// expires rows keeps an entry for its `retention` from when it was written; a zero
// retention keeps it for good.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/store/store_error.hpp"
#include "records/audit_export_records.hpp"

namespace rux::store {

class AuditStore {
 public:
  virtual ~AuditStore() = default;

  // 0. Stores the entries in list order, all or none. No outbox events.
  [[nodiscard]] virtual StoreResult<void> append_audit(std::span<const AuditRecord> entries) = 0;
  // 1. The organisation's entries about the principal (its actor, or its target when
  // the target type is "user"), newest first, ties by ascending event id, at most
  // `limit`, each with an empty envelope (the stored entries keep theirs).
  [[nodiscard]] virtual StoreResult<std::vector<AuditRecord>> list_principal_audit(std::string_view organisation_id,
                                                                                   std::string_view principal_id,
                                                                                   std::uint64_t limit) = 0;
};

}  // namespace rux::store
