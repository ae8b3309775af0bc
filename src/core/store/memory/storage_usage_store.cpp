// StorageUsageStore in memory: two signed counters per (organisation, space), in key
// order, moved by deltas under the store's lock.
#include "core/store/storage_usage_store.hpp"

#include "core/store/memory/memory_stores.hpp"

namespace rux::store::memory {

namespace {

struct Totals {
  std::int64_t bytes = 0;
  std::int64_t versions = 0;
};

struct StorageUsageTables {
  KeyedTable<2, Totals> usage;  // (organisation id, space id)
};

class MemoryStorageUsageStore final : public MemoryBacked<StorageUsageStore> {
 public:
  using MemoryBacked::MemoryBacked;

  StoreResult<void> add_storage_usage(std::string_view organisation_id, std::string_view workspace_id,
                                      std::int64_t bytes_delta, std::int64_t versions_delta) override {
    return mem().run([&](MemoryState& state) -> StoreResult<void> {
      Totals& totals = state.tables<StorageUsageTables>().usage.find_or_insert({organisation_id, workspace_id},
                                                                                [] { return Totals{}; });
      // A total that leaves the 64-bit range is a caller's bug; unsigned arithmetic
      // keeps it defined.
      totals.bytes = static_cast<std::int64_t>(static_cast<std::uint64_t>(totals.bytes) +
                                               static_cast<std::uint64_t>(bytes_delta));
      totals.versions = static_cast<std::int64_t>(static_cast<std::uint64_t>(totals.versions) +
                                                  static_cast<std::uint64_t>(versions_delta));
      return {};
    });
  }

  StoreResult<std::vector<StorageUsage>> list_storage_usage(std::string_view organisation_id) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::vector<StorageUsage>> {
      std::vector<StorageUsage> out;
      state.tables<StorageUsageTables>().usage.for_each(
          KeyedTable<2, Totals>::Prefix<1>{organisation_id}, [&](const auto& key, const Totals& totals) {
            out.push_back(StorageUsage{key[1], totals.bytes, totals.versions});
          });
      return out;
    });
  }
};

}  // namespace

std::shared_ptr<StorageUsageStore> make_storage_usage_store(std::shared_ptr<MemoryStore> store) {
  return std::make_shared<MemoryStorageUsageStore>(std::move(store));
}

}  // namespace rux::store::memory
