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

QueueAdmissionOutcome judge_queue_admission(const std::vector<QueuedMessageRecord>& waiting,
                                            const QueuedMessageRecord& record, QueuePlacement placement,
                                            const QueueLimits& limits) {
  QueueAdmissionOutcome out;
  out.waiting = waiting.size();
  if (record.client_message_id) {
    for (const QueuedMessageRecord& e : waiting)
      if (e.client_message_id == record.client_message_id) {
        out.admission = QueueAdmission::Repeat;
        out.entry = e;
        return out;
      }
  }
  if (!record.follow_up_of) {
    std::size_t all = 0, authors = 0;
    for (const QueuedMessageRecord& e : waiting) {
      if (e.follow_up_of) continue;
      ++all;
      if (e.author_id == record.author_id) ++authors;
    }
    if (all >= limits.per_conversation) {
      out.admission = QueueAdmission::QueueFull;
      return out;
    }
    if (limits.per_author && authors >= *limits.per_author) {
      out.admission = QueueAdmission::AuthorFull;
      return out;
    }
  }
  out.entry = record;
  if (waiting.empty())
    out.entry.position = 0;
  else if (placement == QueuePlacement::Last)
    out.entry.position = waiting.back().position + 1;
  else
    out.entry.position = waiting.front().position - 1;
  return out;
}

void renumber_queue_entry(QueuedMessageRecord& record, std::size_t index) {
  record.position = static_cast<std::int64_t>(index);
  record.version += 1;
}

}  // namespace rux::store
