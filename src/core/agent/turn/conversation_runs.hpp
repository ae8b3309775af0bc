// The bookkeeping around a run (one assistant turn, one `agent.turn` job whose id is the
// run id): its start and end announced on the conversation's live stream, its place in
// the turn index (each conversation's latest run), and the conversation's message queue
// moved on when it ends. A run that completed removes its run record and lets the next
// waiting message go; one that failed, was stopped or was cancelled pauses a waiting
// queue with that reason, so nothing starts by itself.
//
// The advance runs inline at the end of the turn job, and again as its own job of kind
// `conversation.queue_advance` when the inline one fails.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "core/jobs/job_context.hpp"
#include "core/jobs/job_payloads.hpp"
#include "records/enums.hpp"
#include "records/job_record.hpp"

namespace rux {
struct AppState;
}

namespace rux::turn {

enum class RunEventKind { RunStarted, RunFinished };
[[nodiscard]] std::string_view run_event_kind_text(RunEventKind kind);  // "run_started", "run_finished"

// One live run event of a conversation's stream; `key` is the kind, ":" and the run id.
struct LiveRunEvent {
  std::string organisation_id;
  std::string conversation_id;
  std::string run_id;
  RunEventKind kind = RunEventKind::RunStarted;
  std::string key;
};

// The conversation event stream's publishing side.
class ConversationStreamHub {
 public:
  virtual ~ConversationStreamHub() = default;
  // Blocking until the event is handed over; answers nothing the caller acts on.
  virtual void publish(const LiveRunEvent& event) = 0;
};

// Stands in until live conversation streams are served: it numbers the notices it is
// handed and keeps the latest 256 of them, so the order of a run's notices can be seen
// without the desktop's memory growing with every run.
class NumberingStreamHub final : public ConversationStreamHub {
 public:
  static constexpr std::size_t kKept = 256;
  void publish(const LiveRunEvent& event) override;
  [[nodiscard]] std::vector<std::pair<std::uint64_t, LiveRunEvent>> published() const;

 private:
  mutable std::mutex mu_;
  std::uint64_t next_ = 0;
  std::deque<std::pair<std::uint64_t, LiveRunEvent>> published_;
};

void publish_run_event(ConversationStreamHub* hub, std::string_view organisation_id,
                       std::string_view conversation_id, std::string_view run_id, RunEventKind kind);

inline constexpr std::chrono::seconds kTurnIndexWait{2};

// Blocking at most 2 s (on the state's sleeper): writes the run's entry of the turn
// index with `status`. Never fails; a write still running when the time is up is left to
// finish on its own.
void sync_turn_index(const std::shared_ptr<AppState>& state, const JobRecord& job, JobStatus status);

// The finish hook of agent turn jobs: the index entry with the job's final status.
void turn_index_hook(const std::shared_ptr<AppState>& state, const JobRecord& job);

// Pauses the queue with `reason` while a message waits and it is not paused; answers
// whether it paused it.
[[nodiscard]] Result<bool> pause_queue_if_waiting(const AppState& state, std::string_view organisation_id,
                                                  std::string_view conversation_id, std::string_view run_id,
                                                  QueuePauseReason reason);

[[nodiscard]] Result<void> advance_conversation_queue(const AppState& state, std::string_view organisation_id,
                                                      std::string_view conversation_id, std::string_view run_id,
                                                      std::optional<QueuePauseReason> failure);

// The body of `conversation.queue_advance`.
[[nodiscard]] jobs::RunOutcome run_queue_advance_job(jobs::JobContext& context,
                                                     const jobs::QueueAdvancePayload& payload);

}  // namespace rux::turn
