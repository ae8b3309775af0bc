// TriggerStore: the triggers of active flows with their schedule, their firings (kept a
// while, so a repeated occasion is recognised) with the index of those pending, and the
// side tables beside a trigger: notice marks, webhook secrets, run claims, e-mail
// addresses, a flow's followers and notice references.
//
// Operations are numbered by their place in the interface, counted from 0; the comment
// before each gives its number.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/time.hpp"
#include "core/store/duration.hpp"
#include "core/store/store_error.hpp"
#include "proto/outbox_event.hpp"
#include "records/flow_store_records.hpp"

namespace rux::store {

// A trigger's entry in the schedule.
struct DueTrigger {
  std::string organisation_id;
  std::string trigger_id;
  Timestamp next_run_at;
  std::uint32_t bucket = 0;  // 0 to 15, of the trigger id
  friend bool operator==(const DueTrigger&, const DueTrigger&) = default;
};

// The scheduler's step for one due trigger: the firings to record and the schedule's
// new times, applied only while the schedule is still `expected_next_run_at`.
struct ScheduleAdvance {
  std::string organisation_id;
  std::string trigger_id;
  std::vector<TriggerFiring> firings;
  std::optional<Timestamp> expected_next_run_at;
  std::optional<Timestamp> next_run_at;
  std::optional<Timestamp> last_fired_at;
};

struct ScheduleAdvanced {
  std::vector<std::string> dedupe_keys;  // of the firings recorded
  TriggerRecord trigger;
};

// A firing that is pending or started.
struct PendingFiring {
  std::string dedupe_key;
  std::string organisation_id;
  std::string trigger_id;
  Timestamp fired_at;
  std::uint32_t bucket = 0;  // 0 to 15, of the dedupe key
  friend bool operator==(const PendingFiring&, const PendingFiring&) = default;
};

// A trigger's firings, newest first; `next_before` asks for the next older page.
struct FiringPage {
  std::vector<TriggerFiring> items;
  std::optional<std::string> next_before;
  friend bool operator==(const FiringPage&, const FiringPage&) = default;
};

struct FiringFinished {
  bool finished = false;                  // the firing was open and is now final
  std::optional<TriggerRecord> trigger;  // the trigger with the outcome folded in
};

class TriggerStore {
 public:
  virtual ~TriggerStore() = default;

  // 0: an existing trigger of the same key is the conflict "trigger"
  [[nodiscard]] virtual StoreResult<void> create_trigger(const TriggerRecord& record,
                                                         std::span<const OutboxEvent> events) = 0;
  // 1
  [[nodiscard]] virtual StoreResult<std::optional<TriggerRecord>> get_trigger(std::string_view organisation_id,
                                                                              std::string_view trigger_id) = 0;
  // 2
  [[nodiscard]] virtual StoreResult<std::optional<std::string>> find_trigger_organisation(
      std::string_view trigger_id) = 0;
  // 3
  [[nodiscard]] virtual StoreResult<std::vector<TriggerRecord>> list_workflow_triggers(
      std::string_view organisation_id, std::string_view workflow_id) = 0;
  // 4
  [[nodiscard]] virtual StoreResult<std::vector<TriggerRecord>> list_organisation_triggers(
      std::string_view organisation_id) = 0;
  // 5: true when replaced
  [[nodiscard]] virtual StoreResult<bool> update_trigger(const TriggerRecord& read, const TriggerRecord& next,
                                                         std::span<const OutboxEvent> events) = 0;
  // 6: true when gone
  [[nodiscard]] virtual StoreResult<bool> delete_trigger(const TriggerRecord& read,
                                                         std::span<const OutboxEvent> events) = 0;
  // 7
  [[nodiscard]] virtual StoreResult<std::vector<DueTrigger>> list_due_triggers(std::uint32_t bucket, Timestamp now,
                                                                               std::uint64_t limit) = 0;
  // 8
  [[nodiscard]] virtual StoreResult<void> remove_due_trigger(const DueTrigger& entry) = 0;
  // 9
  [[nodiscard]] virtual StoreResult<std::optional<ScheduleAdvanced>> advance_trigger_schedule(
      const ScheduleAdvance& advance, std::span<const OutboxEvent> events) = 0;
  // 10: false when a live firing of the same key exists
  [[nodiscard]] virtual StoreResult<bool> record_firing(const TriggerFiring& firing,
                                                        std::span<const OutboxEvent> events) = 0;
  // 11: live firings only
  [[nodiscard]] virtual StoreResult<std::optional<TriggerFiring>> get_firing(std::string_view organisation_id,
                                                                             std::string_view trigger_id,
                                                                             std::string_view dedupe_key,
                                                                             Timestamp fired_at) = 0;
  // 12
  [[nodiscard]] virtual StoreResult<FiringPage> list_firings(std::string_view organisation_id,
                                                             std::string_view trigger_id,
                                                             std::optional<Timestamp> before,
                                                             std::uint32_t limit) = 0;
  // 13: true when the caller may run the firing
  [[nodiscard]] virtual StoreResult<bool> start_firing(const TriggerFiring& firing) = 0;
  // 14
  [[nodiscard]] virtual StoreResult<FiringFinished> finish_firing(const TriggerFiring& firing,
                                                                  std::span<const OutboxEvent> events) = 0;
  // 15
  [[nodiscard]] virtual StoreResult<std::vector<PendingFiring>> list_pending_firings(std::uint32_t bucket,
                                                                                     Timestamp before,
                                                                                     std::uint64_t limit) = 0;
  // 16
  [[nodiscard]] virtual StoreResult<void> remove_pending_firing(const PendingFiring& entry) = 0;
  // 17: true when marked (no mark of that kind within the cooldown)
  [[nodiscard]] virtual StoreResult<bool> mark_trigger_notice(Duration cooldown, std::string_view organisation_id,
                                                              std::string_view trigger_id, Timestamp now,
                                                              std::uint8_t notice_kind) = 0;
  // 18
  [[nodiscard]] virtual StoreResult<std::vector<TriggerSecret>> list_trigger_secrets(
      std::string_view organisation_id, std::string_view trigger_id) = 0;
  // 19
  [[nodiscard]] virtual StoreResult<void> change_trigger_secrets(std::string_view organisation_id,
                                                                 std::string_view trigger_id,
                                                                 std::span<const std::string> removed_secret_ids,
                                                                 std::span<const TriggerSecret> put,
                                                                 std::span<const OutboxEvent> events) = 0;
  // 20: none when the caller holds the claim, else the holder's claim
  [[nodiscard]] virtual StoreResult<std::optional<RunClaim>> acquire_run_claim(std::string_view organisation_id,
                                                                               std::string_view name,
                                                                               const RunClaim& claim) = 0;
  // 21
  [[nodiscard]] virtual StoreResult<void> release_run_claim(std::string_view organisation_id, std::string_view name,
                                                            std::string_view holder) = 0;
  // 22: true when the address belongs to this claim's trigger
  [[nodiscard]] virtual StoreResult<bool> claim_email_address(const EmailAddressClaim& claim) = 0;
  // 23
  [[nodiscard]] virtual StoreResult<std::optional<EmailAddressClaim>> get_email_address_claim(
      std::string_view address) = 0;
  // 24
  [[nodiscard]] virtual StoreResult<void> release_email_address(std::string_view address,
                                                                std::string_view trigger_id) = 0;
  // 25
  [[nodiscard]] virtual StoreResult<void> add_follower(std::string_view organisation_id, std::string_view workflow_id,
                                                       std::string_view user_id,
                                                       std::span<const OutboxEvent> events) = 0;
  // 26
  [[nodiscard]] virtual StoreResult<void> remove_follower(std::string_view organisation_id,
                                                          std::string_view workflow_id, std::string_view user_id,
                                                          std::span<const OutboxEvent> events) = 0;
  // 27
  [[nodiscard]] virtual StoreResult<std::vector<std::string>> list_followers(std::string_view organisation_id,
                                                                             std::string_view workflow_id) = 0;
  // 28
  [[nodiscard]] virtual StoreResult<std::vector<std::string>> list_followed_workflows(
      std::string_view organisation_id, std::string_view user_id) = 0;
  // 29
  [[nodiscard]] virtual StoreResult<std::optional<std::string>> get_notice_ref(std::string_view organisation_id,
                                                                               std::string_view subject,
                                                                               std::string_view workflow_id,
                                                                               std::uint8_t notice_kind) = 0;
  // 30
  [[nodiscard]] virtual StoreResult<void> put_notice_ref(std::string_view organisation_id, std::string_view subject,
                                                         std::string_view workflow_id, std::uint8_t notice_kind,
                                                         std::string_view text) = 0;
};

}  // namespace rux::store
