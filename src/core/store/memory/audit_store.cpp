// AuditStore in memory: the entries under (organisation, event id), in key order.
// Retentions are not applied: every entry stays stored and listed for the life of the
// store.
#include "core/store/audit_store.hpp"

#include <algorithm>

#include "core/store/memory/audit_tables.hpp"
#include "core/store/memory/memory_stores.hpp"

namespace rux::store::memory {

namespace {

class MemoryAuditStore final : public MemoryBacked<AuditStore> {
 public:
  using MemoryBacked::MemoryBacked;

  StoreResult<void> append_audit(std::span<const AuditRecord> entries) override {
    return mem().run([&](MemoryState& state) -> StoreResult<void> {
      auto& table = state.tables<AuditTables>();
      for (const AuditRecord& entry : entries) table.append(entry);
      return {};
    });
  }

  StoreResult<std::vector<AuditRecord>> list_principal_audit(std::string_view organisation_id,
                                                             std::string_view principal_id,
                                                             std::uint64_t limit) override {
    std::vector<AuditRecord> concerning = mem().run([&](MemoryState& state) {
      std::vector<AuditRecord> out;
      state.tables<AuditTables>().entries.for_each(
          KeyedTable<2, AuditRecord>::Prefix<1>{organisation_id}, [&](const auto&, const AuditRecord& entry) {
            if (audit_concerns(entry, principal_id)) out.push_back(entry);
          });
      return out;
    });
    return audit_entries_for(concerning, organisation_id, principal_id,
                             static_cast<std::size_t>(std::min<std::uint64_t>(limit, SIZE_MAX)));
  }
};

}  // namespace

std::shared_ptr<AuditStore> make_audit_store(std::shared_ptr<MemoryStore> store) {
  return std::make_shared<MemoryAuditStore>(std::move(store));
}

}  // namespace rux::store::memory
