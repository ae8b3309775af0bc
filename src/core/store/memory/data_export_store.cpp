// DataExportStore in memory: the records under (organisation, id), in key order; a put
// commits its events in the same critical section.
#include "core/store/data_export_store.hpp"

#include "core/store/memory/memory_stores.hpp"

namespace rux::store::memory {

namespace {

struct DataExportTables {
  KeyedTable<2, DataExportRecord> exports;  // (organisation id, id)
};
using Prefix = KeyedTable<2, DataExportRecord>::Prefix<1>;

class MemoryDataExportStore final : public MemoryBacked<DataExportStore> {
 public:
  using MemoryBacked::MemoryBacked;

  StoreResult<void> put_data_export(const DataExportRecord& record, std::span<const OutboxEvent> events) override {
    return mem().write(events, [&](MemoryState& state) -> StoreResult<void> {
      state.tables<DataExportTables>().exports.put({record.organisation_id, record.id}, record);
      return {};
    });
  }

  StoreResult<std::optional<DataExportRecord>> get_data_export(std::string_view organisation_id,
                                                               std::string_view export_id) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::optional<DataExportRecord>> {
      return state.tables<DataExportTables>().exports.find({organisation_id, export_id});
    });
  }

  StoreResult<Page<DataExportRecord>> list_user_data_exports(std::string_view organisation_id,
                                                             std::string_view requested_by,
                                                             const PageRequest& page) override {
    // The organisation's exports are few; walking them all keeps the table to one key.
    std::vector<DataExportRecord> mine = mem().run([&](MemoryState& state) {
      std::vector<DataExportRecord> out;
      state.tables<DataExportTables>().exports.for_each(
          Prefix{organisation_id}, [&](const auto&, const DataExportRecord& record) {
            if (record.requested_by == requested_by && (!page.cursor || record.id < *page.cursor))
              out.push_back(record);
          });
      return out;
    });
    Page<DataExportRecord> answer;
    const std::size_t n = mine.size();
    const std::size_t take = std::min<std::size_t>(n, page.limit);
    for (std::size_t i = 0; i < take; ++i) answer.items.push_back(std::move(mine[n - 1 - i]));  // highest id first
    if (n > take && take != 0) answer.next_cursor = answer.items.back().id;
    return answer;
  }

  StoreResult<std::vector<DataExportRecord>> list_data_exports(std::string_view organisation_id) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::vector<DataExportRecord>> {
      return state.tables<DataExportTables>().exports.list(Prefix{organisation_id});
    });
  }
};

}  // namespace

std::shared_ptr<DataExportStore> make_data_export_store(std::shared_ptr<MemoryStore> store) {
  return std::make_shared<MemoryDataExportStore>(std::move(store));
}

}  // namespace rux::store::memory
