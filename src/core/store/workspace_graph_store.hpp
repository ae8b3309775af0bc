// WorkspaceGraphStore: the connections between the spaces of an organisation, and the
// notes of entries a space wrote into another one through a connection (the drop-box
// records, which content change sets write). Only the in-memory back end keeps them,
// on the desktop too (field 42 of Stores): connections last as long as the process.
//
// Every change is one operation that also records its events: creation inserts only
// when the key is free, update and delete compare the stored revision first.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.hpp"
#include "core/store/content_store.hpp"
#include "core/store/store_error.hpp"
#include "proto/outbox_event.hpp"
#include "records/enums.hpp"

namespace rux::store {

// 0 `requested` (waiting for an admin of `to`), 1 `active` (in force).
enum class ConnectionState { Requested, Active };

// "The `from` space has access to the `to` space", with one permission. One record per
// ordered pair of spaces, keyed by (organisation, from, to).
struct WorkspaceConnection {
  std::string organisation_id;
  std::string from_workspace_id;
  std::string to_workspace_id;
  ConnectionPermission permission = ConnectionPermission::Read;
  ConnectionState state = ConnectionState::Requested;
  std::optional<ConnectionPermission> requested_permission;
  std::optional<std::string> requested_by;
  std::optional<Timestamp> requested_at;
  std::optional<std::string> approved_by;
  std::optional<Timestamp> approved_at;
  std::int64_t revision = 0;
  std::string created_by;
  Timestamp created_at;
  std::string updated_by;
  Timestamp updated_at;
  friend bool operator==(const WorkspaceConnection&, const WorkspaceConnection&) = default;
};

class WorkspaceGraphStore {
 public:
  virtual ~WorkspaceGraphStore() = default;

  // 0: every connection of the organisation, in any state, by from then to space id.
  [[nodiscard]] virtual StoreResult<std::vector<WorkspaceConnection>> list_connections(
      std::string_view organisation_id) = 0;
  // 2: true, with nothing written, when a connection of the same key exists; else stores
  // it with the events and answers false.
  [[nodiscard]] virtual StoreResult<bool> create_connection(const WorkspaceConnection& connection,
                                                            std::span<const OutboxEvent> events) = 0;
  // 1: the connection of that key, in any state.
  [[nodiscard]] virtual StoreResult<std::optional<WorkspaceConnection>> get_connection(
      std::string_view organisation_id, std::string_view from_workspace_id, std::string_view to_workspace_id) = 0;
  // 3: false, with nothing written, unless the stored connection of the record's key
  // still has `expected_revision`; else replaces it, records the events, answers true.
  [[nodiscard]] virtual StoreResult<bool> update_connection(const WorkspaceConnection& connection,
                                                            std::int64_t expected_revision,
                                                            std::span<const OutboxEvent> events) = 0;
  // 4: the same compare, then the connection is deleted.
  [[nodiscard]] virtual StoreResult<bool> delete_connection(const WorkspaceConnection& connection,
                                                            std::int64_t expected_revision,
                                                            std::span<const OutboxEvent> events) = 0;
  // 6: the note that `entry_id` of the space was written for `origin_workspace_id`.
  [[nodiscard]] virtual StoreResult<std::optional<DropBoxRecord>> get_connection_write(
      std::string_view workspace_id, std::string_view organisation_id, std::string_view origin_workspace_id,
      std::string_view entry_id) = 0;
};

}  // namespace rux::store
