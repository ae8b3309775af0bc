// StorageUsageStore over SQLite: one `storage_usage` row of plain totals per space. An
// addition is one upsert that adds in the database, so two additions to the same space
// at once both count.
#include "core/store/storage_usage_store.hpp"

#include "core/store/sqlite/sqlite_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"

namespace rux::store::sqlite {

namespace {

constexpr Sql<4> kAddUsage{
    "INSERT INTO storage_usage (organisation_id, workspace_id, bytes, versions) VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT (organisation_id, workspace_id) DO UPDATE SET bytes = bytes + excluded.bytes, "
    "versions = versions + excluded.versions"};
constexpr Query<std::tuple<std::string, std::int64_t, std::int64_t>, 1> kUsage{
    "SELECT workspace_id, bytes, versions FROM storage_usage WHERE organisation_id = ?1 ORDER BY workspace_id"};

class SqliteStorageUsageStore final : public SqliteBacked<StorageUsageStore> {
 public:
  using SqliteBacked::SqliteBacked;

  StoreResult<void> add_storage_usage(std::string_view organisation_id, std::string_view workspace_id,
                                      std::int64_t bytes_delta, std::int64_t versions_delta) override {
    return db().write([&](Tx& tx) {
      return without_count(tx.run(kAddUsage, organisation_id, workspace_id, bytes_delta, versions_delta));
    });
  }

  StoreResult<std::vector<StorageUsage>> list_storage_usage(std::string_view organisation_id) override {
    auto rows = db().read([&](Read& r) { return r.all(kUsage, organisation_id); });
    if (!rows) return std::unexpected(std::move(rows.error()));
    std::vector<StorageUsage> usage;
    usage.reserve(rows->size());
    for (auto& [workspace_id, bytes, versions] : *rows) usage.push_back({std::move(workspace_id), bytes, versions});
    return usage;
  }
};

}  // namespace

std::shared_ptr<StorageUsageStore> make_storage_usage_store(std::shared_ptr<SqliteStore> store) {
  return std::make_shared<SqliteStorageUsageStore>(std::move(store));
}

}  // namespace rux::store::sqlite
