// The checks of a conversation's queue writes that both back ends share: whether a
// write may touch an entry as stored, and how a reorder renumbers one. The back ends
// find the stored entry and its started mark; these say what the write answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/conversation_ux_store.hpp"

namespace rux::store {

// One queue entry as stored: its record and, once a run took it, that run's id.
struct StoredQueueEntry {
  QueuedMessageRecord record;
  std::optional<std::string> started_run_id;
};

// update_queued_message and each item of reorder_queue: NotQueued without a waiting
// entry, VersionChanged while its version is not `expected_version`, else Applied.
[[nodiscard]] QueuedMessageOutcome judge_queue_edit(const StoredQueueEntry* stored, std::int64_t expected_version);

// mark_queued_started. `write` is false when nothing is to be stored: a refusal, or the
// same run asking again (Applied, and its events not committed a second time).
struct StartVerdict {
  QueuedMessageOutcome outcome = QueuedMessageOutcome::NotQueued;
  bool write = false;
};
[[nodiscard]] StartVerdict judge_queue_start(const StoredQueueEntry* stored, const QueuedMessageRecord& read,
                                             std::string_view run_id);

// admit_queued_message over the waiting entries in queue order: the verdict, and for
// Added the record with its position set.
[[nodiscard]] QueueAdmissionOutcome judge_queue_admission(const std::vector<QueuedMessageRecord>& waiting,
                                                          const QueuedMessageRecord& record,
                                                          QueuePlacement placement, const QueueLimits& limits);

// The entry named at `index` of a reorder: position `index`, version one up.
void renumber_queue_entry(QueuedMessageRecord& record, std::size_t index);

}  // namespace rux::store
