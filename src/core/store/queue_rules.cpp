#include "core/store/queue_rules.hpp"

namespace rux::store {

QueuedMessageOutcome judge_queue_edit(const StoredQueueEntry* stored, std::int64_t expected_version) {
  if (stored == nullptr || stored->started_run_id) return QueuedMessageOutcome::NotQueued;
  if (stored->record.version != expected_version) return QueuedMessageOutcome::VersionChanged;
  return QueuedMessageOutcome::Applied;
}

StartVerdict judge_queue_start(const StoredQueueEntry* stored, const QueuedMessageRecord& read,
                               std::string_view run_id) {
  if (stored == nullptr) return {QueuedMessageOutcome::NotQueued, false};
  if (stored->started_run_id) {
    // A run that asks again after a lost answer still owns its entry.
    return {*stored->started_run_id == run_id ? QueuedMessageOutcome::Applied : QueuedMessageOutcome::NotQueued,
            false};
  }
  if (stored->record.version != read.version) return {QueuedMessageOutcome::VersionChanged, false};
  return {QueuedMessageOutcome::Applied, true};
}

void renumber_queue_entry(QueuedMessageRecord& record, std::size_t index) {
  record.position = static_cast<std::int64_t>(index);
  record.version += 1;
}

}  // namespace rux::store
