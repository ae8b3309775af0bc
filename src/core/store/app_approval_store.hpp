// AppApprovalStore: the approvals of spaces' own apps, one per (organisation, space,
// app), and beside them the ids of the open asks about each target (a flow, app or
// trigger, named by an opaque key of the asks feature). Writes replace without
// comparing: callers make their own checks.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/store_error.hpp"
#include "proto/outbox_event.hpp"
#include "records/app_approval_record.hpp"

namespace rux::store {

class AppApprovalStore {
 public:
  virtual ~AppApprovalStore() = default;

  [[nodiscard]] virtual StoreResult<std::optional<AppApprovalRecord>> get_app_approval(
      std::string_view organisation_id, std::string_view workspace_id, std::string_view app_id) = 0;
  // The space's approvals in no defined order.
  [[nodiscard]] virtual StoreResult<std::vector<AppApprovalRecord>> list_app_approvals(
      std::string_view organisation_id, std::string_view workspace_id) = 0;
  // Replaces the approval of the same key.
  [[nodiscard]] virtual StoreResult<void> put_app_approval(const AppApprovalRecord& approval,
                                                           std::span<const OutboxEvent> events) = 0;
  // Records the events also when no approval was stored.
  [[nodiscard]] virtual StoreResult<void> delete_app_approval(std::string_view organisation_id,
                                                              std::string_view workspace_id, std::string_view app_id,
                                                              std::span<const OutboxEvent> events) = 0;
  // Adds the ask id to the target's set (once).
  [[nodiscard]] virtual StoreResult<void> add_target_ask(std::string_view organisation_id,
                                                         std::string_view workspace_id, std::string_view target_key,
                                                         std::string_view ask_id) = 0;
  // The target's ask ids ascending; empty when it has none.
  [[nodiscard]] virtual StoreResult<std::vector<std::string>> list_target_asks(std::string_view organisation_id,
                                                                               std::string_view workspace_id,
                                                                               std::string_view target_key) = 0;
  // Removes every approval and every target's asks of the space.
  [[nodiscard]] virtual StoreResult<void> delete_space_approvals(std::string_view organisation_id,
                                                                 std::string_view workspace_id) = 0;
  // An absent target or id is no error.
  [[nodiscard]] virtual StoreResult<void> remove_target_ask(std::string_view organisation_id,
                                                            std::string_view workspace_id,
                                                            std::string_view target_key, std::string_view ask_id) = 0;
};

}  // namespace rux::store
