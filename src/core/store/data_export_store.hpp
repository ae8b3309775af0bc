// DataExportStore: the records of personal data exports. Every change of an export,
// its status included, is written as a new whole record with the events of that
// change; nothing here deletes a record or acts on its `expires_at`.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/store/page.hpp"
#include "core/store/store_error.hpp"
#include "proto/outbox_event.hpp"
#include "records/audit_export_records.hpp"

namespace rux::store {

class DataExportStore {
 public:
  virtual ~DataExportStore() = default;

  // 0. Stores the record under its organisation and id, replacing a stored one, and
  // commits the events with it: both or neither.
  [[nodiscard]] virtual StoreResult<void> put_data_export(const DataExportRecord& record,
                                                          std::span<const OutboxEvent> events) = 0;
  // 1.
  [[nodiscard]] virtual StoreResult<std::optional<DataExportRecord>> get_data_export(
      std::string_view organisation_id, std::string_view export_id) = 0;
  // 2. One requester's exports, highest id first, below the page's cursor when given.
  // The next cursor is the last id answered when more follow (none for a limit of 0).
  [[nodiscard]] virtual StoreResult<Page<DataExportRecord>> list_user_data_exports(std::string_view organisation_id,
                                                                                   std::string_view requested_by,
                                                                                   const PageRequest& page) = 0;
  // 3. Every export of the organisation, ascending by id.
  [[nodiscard]] virtual StoreResult<std::vector<DataExportRecord>> list_data_exports(
      std::string_view organisation_id) = 0;
};

}  // namespace rux::store
