// WorkflowStore: flows, their activations (with the index of those still being carried
// out, by deadline) and their runs; the gates, releases and capability claims with which
// flow work that spans requests and service instances coordinates.
//
// Operations are numbered by their place in the interface, counted from 0; the comment
// before each gives its number. Places 27 to 64 and 66 to 77 (steps, run state and the
// rest of the flow engine's storage) are declared with the flow engine.
//
// Compare-and-swap writes (update_*) answer false for a stale current record and drop
// their events; a write that takes place commits its events with its data.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.hpp"
#include "core/store/duration.hpp"
#include "core/store/store_error.hpp"
#include "proto/outbox_event.hpp"
#include "records/flow_store_records.hpp"

namespace rux::store {

// An activation still being carried out, in the order of its deadline within its bucket.
struct DueActivation {
  std::string organisation_id;
  std::string workflow_id;
  std::uint64_t version_number = 0;
  Timestamp due_at;
  std::uint32_t bucket = 0;  // 0 to 15, of the workflow id
  friend bool operator==(const DueActivation&, const DueActivation&) = default;
};

// A gate: the holders inside it and whether it was closed (for good).
struct GateState {
  std::vector<std::string> holders;  // ordered, each once
  bool closed = false;
  friend bool operator==(const GateState&, const GateState&) = default;
};

// The union of the live capability claims, with the version its rebuilders compare.
struct CapabilitiesInUse {
  std::vector<std::string> capabilities;  // ordered, each once
  std::uint64_t version = 0;
  friend bool operator==(const CapabilitiesInUse&, const CapabilitiesInUse&) = default;
};

struct WorkflowRunSummary {
  std::string run_id;
  std::string started_by;
  Timestamp started_at;
  std::uint8_t first_marker = 0;
  std::uint8_t second_marker = 0;
  friend bool operator==(const WorkflowRunSummary&, const WorkflowRunSummary&) = default;
};

// Runs newest first; `next_before` (the last item's started_at, RFC 3339) asks for the
// next older page.
struct WorkflowRunPage {
  std::vector<WorkflowRunSummary> items;
  std::optional<std::string> next_before;
  friend bool operator==(const WorkflowRunPage&, const WorkflowRunPage&) = default;
};

class WorkflowStore {
 public:
  virtual ~WorkflowStore() = default;

  // 0
  [[nodiscard]] virtual StoreResult<std::optional<WorkflowRecord>> get_workflow(std::string_view organisation_id,
                                                                                std::string_view id) = 0;
  // 1
  [[nodiscard]] virtual StoreResult<std::vector<WorkflowRecord>> list_workflows(std::string_view organisation_id) = 0;
  // 2: true when stored
  [[nodiscard]] virtual StoreResult<bool> create_workflow(const WorkflowRecord& record,
                                                          std::span<const OutboxEvent> events) = 0;
  // 3: true when saved
  [[nodiscard]] virtual StoreResult<bool> update_workflow(const WorkflowRecord& current, const WorkflowRecord& next,
                                                          std::span<const OutboxEvent> events) = 0;
  // 4: a second activation of one key is the conflict "flow activation"
  [[nodiscard]] virtual StoreResult<void> create_activation(const ActivationRecord& record,
                                                            std::span<const OutboxEvent> events) = 0;
  // 5
  [[nodiscard]] virtual StoreResult<std::optional<ActivationRecord>> get_activation(std::string_view organisation_id,
                                                                                    std::string_view workflow_id,
                                                                                    std::uint64_t version_number) = 0;
  // 6
  [[nodiscard]] virtual StoreResult<std::vector<ActivationRecord>> list_activations(std::string_view organisation_id,
                                                                                    std::string_view workflow_id,
                                                                                    std::size_t limit) = 0;
  // 7
  [[nodiscard]] virtual StoreResult<bool> update_activation(const ActivationRecord& current,
                                                            const ActivationRecord& next,
                                                            std::span<const OutboxEvent> events) = 0;
  // 8
  [[nodiscard]] virtual StoreResult<std::vector<DueActivation>> list_due_activations(std::uint32_t bucket,
                                                                                     Timestamp before,
                                                                                     std::size_t limit) = 0;
  // 9
  [[nodiscard]] virtual StoreResult<void> remove_due_activation(const DueActivation& entry) = 0;
  // 10: true when the gate is closed (the holder is not let in)
  [[nodiscard]] virtual StoreResult<bool> enter_gate(std::string_view a, std::string_view b, std::string_view c,
                                                     std::string_view holder) = 0;
  // 11
  [[nodiscard]] virtual StoreResult<void> leave_gate(std::string_view a, std::string_view b, std::string_view c,
                                                     std::string_view holder) = 0;
  // 12
  [[nodiscard]] virtual StoreResult<std::optional<GateState>> get_gate(std::string_view a, std::string_view b,
                                                                       std::string_view c) = 0;
  // 13: true when this call closed the gate
  [[nodiscard]] virtual StoreResult<bool> close_gate(std::string_view a, std::string_view b, std::string_view c,
                                                     bool force) = 0;
  // 14
  [[nodiscard]] virtual StoreResult<void> put_release(const ReleaseRecord& record, Duration ttl) = 0;
  // 15
  [[nodiscard]] virtual StoreResult<void> remove_release(std::string_view id) = 0;
  // 16: by id
  [[nodiscard]] virtual StoreResult<std::vector<ReleaseRecord>> list_live_releases() = 0;
  // 17
  [[nodiscard]] virtual StoreResult<CapabilitiesInUse> get_capabilities_in_use() = 0;
  // 18: true when saved (the version matched and moved on)
  [[nodiscard]] virtual StoreResult<bool> set_capabilities_in_use(std::span<const std::string> capabilities,
                                                                  std::uint64_t expected_version) = 0;
  // 19
  [[nodiscard]] virtual StoreResult<void> put_capability_claim(const CapabilityClaim& claim) = 0;
  // 20: by key
  [[nodiscard]] virtual StoreResult<std::vector<CapabilityClaim>> list_capability_claims() = 0;
  // 21
  [[nodiscard]] virtual StoreResult<bool> set_capability_claim_state(std::string_view key, std::uint8_t expected,
                                                                     std::uint8_t next) = 0;
  // 22
  [[nodiscard]] virtual StoreResult<void> delete_capability_claim(std::string_view key) = 0;
  // 23: true when stored
  [[nodiscard]] virtual StoreResult<bool> create_workflow_run(const WorkflowRunRecord& record,
                                                              std::span<const OutboxEvent> events) = 0;
  // 24: none once the run expired
  [[nodiscard]] virtual StoreResult<std::optional<WorkflowRunRecord>> get_workflow_run(
      std::string_view organisation_id, std::string_view id) = 0;
  // 25
  [[nodiscard]] virtual StoreResult<WorkflowRunPage> list_workflow_runs(std::string_view organisation_id,
                                                                        std::string_view workflow_id,
                                                                        std::optional<Timestamp> before,
                                                                        std::uint32_t limit) = 0;
  // 26
  [[nodiscard]] virtual StoreResult<bool> update_workflow_run(const WorkflowRunRecord& current,
                                                              const WorkflowRunRecord& next,
                                                              std::span<const OutboxEvent> events) = 0;
  // 65: adds one to the firing counter of (organisation, trigger, window start), a new
  // one starting at 0, and answers the new count
  [[nodiscard]] virtual StoreResult<std::uint64_t> bump_fire_count(std::string_view organisation_id,
                                                                   std::string_view trigger_id,
                                                                   Timestamp window_start) = 0;
};

}  // namespace rux::store
