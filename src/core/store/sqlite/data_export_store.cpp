// DataExportStore over SQLite: one `data_exports` row per export, keyed by organisation
// and id, with the requester beside the DataExportRecord in `body`. A record and the
// events of its change commit in one transaction.
#include "core/store/data_export_store.hpp"

#include "core/store/sqlite/sqlite_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"

namespace rux::store::sqlite {

namespace {

constexpr Sql<4> kPutExport{
    "INSERT OR REPLACE INTO data_exports (organisation_id, id, requested_by, body) VALUES (?1, ?2, ?3, ?4)"};
constexpr Query<DataExportRecord, 2> kExport{"a data export",
                                             "SELECT body FROM data_exports WHERE organisation_id = ?1 AND id = ?2"};
constexpr Query<DataExportRecord, 4> kUserExports{
    "a data export",
    "SELECT body FROM data_exports WHERE organisation_id = ?1 AND requested_by = ?2 AND (?3 IS NULL OR id < ?3) "
    "ORDER BY id DESC LIMIT ?4"};
constexpr Query<DataExportRecord, 1> kExports{
    "a data export", "SELECT body FROM data_exports WHERE organisation_id = ?1 ORDER BY id"};

class SqliteDataExportStore final : public SqliteBacked<DataExportStore> {
 public:
  using SqliteBacked::SqliteBacked;

  StoreResult<void> put_data_export(const DataExportRecord& record, std::span<const OutboxEvent> events) override {
    return db().write(events, [&](Tx& tx) {
      return without_count(
          tx.run(kPutExport, record.organisation_id, record.id, record.requested_by, write_record(record)));
    });
  }

  StoreResult<std::optional<DataExportRecord>> get_data_export(std::string_view organisation_id,
                                                               std::string_view export_id) override {
    return db().read([&](Read& r) { return r.one(kExport, organisation_id, export_id); });
  }

  StoreResult<Page<DataExportRecord>> list_user_data_exports(std::string_view organisation_id,
                                                             std::string_view requested_by,
                                                             const PageRequest& page) override {
    return page_of(db().read([&](Read& r) {
                     return r.all(kUserExports, organisation_id, requested_by, page.cursor, page_rows(page));
                   }),
                   page, [](const DataExportRecord& e) { return e.id; });
  }

  StoreResult<std::vector<DataExportRecord>> list_data_exports(std::string_view organisation_id) override {
    return db().read([&](Read& r) { return r.all(kExports, organisation_id); });
  }
};

}  // namespace

std::shared_ptr<DataExportStore> make_data_export_store(std::shared_ptr<SqliteStore> store) {
  return std::make_shared<SqliteDataExportStore>(std::move(store));
}

}  // namespace rux::store::sqlite
