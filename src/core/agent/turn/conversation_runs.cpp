#include "core/agent/turn/conversation_runs.hpp"

#include <atomic>
#include <condition_variable>

#include "base/sleeper.hpp"
#include "core/app_state.hpp"
#include "core/domain/conversations/queue.hpp"
#include "core/events/record_events.hpp"
#include "core/jobs/thread_spawner.hpp"
#include "core/jobs/turn_jobs.hpp"
#include "core/store/conversation_store.hpp"
#include "core/store/conversation_ux_store.hpp"
#include "core/store/job_store.hpp"
#include "core/store/store_error.hpp"
#include "core/store/turn_store.hpp"
#include "proto/event_messages.hpp"

namespace rux::turn {

namespace {

AppError mapped(store::StoreError error) { return store::store_error_to_app_error(std::move(error)); }

bool is_final(JobStatus status) {
  return status == JobStatus::Cancelled || status == JobStatus::Succeeded || status == JobStatus::Failed ||
         status == JobStatus::Dead;
}

// `late` is set once the caller stopped waiting: nothing is written after that.
void write_turn_entry(const AppState& state, const JobRecord& job, JobStatus status, const std::atomic<bool>& late) {
  auto conversation = state.stores.conversations->get_conversation(*job.organisation_id, *job.resource_id);
  if (!conversation || !*conversation || !(*conversation)->workspace_id || late) return;
  const ConversationRecord& c = **conversation;
  TurnRecord entry;
  entry.organisation_id = *job.organisation_id;
  entry.conversation_id = *job.resource_id;
  entry.workspace_id = *c.workspace_id;
  entry.job_id = job.id;
  entry.channel_id = c.channel_id;
  entry.created_at = job.created_at;
  if (is_final(status)) entry.finished_at = job.finished_at;
  entry.status = status;
  (void)state.stores.turns->put_turn(entry);
}

}  // namespace

std::string_view run_event_kind_text(RunEventKind kind) {
  return kind == RunEventKind::RunStarted ? "run_started" : "run_finished";
}

void NumberingStreamHub::publish(const LiveRunEvent& event) {
  std::lock_guard lock(mu_);
  published_.emplace_back(++next_, event);
  if (published_.size() > kKept) published_.pop_front();
}

std::vector<std::pair<std::uint64_t, LiveRunEvent>> NumberingStreamHub::published() const {
  std::lock_guard lock(mu_);
  return {published_.begin(), published_.end()};
}

void publish_run_event(ConversationStreamHub* hub, std::string_view organisation_id,
                       std::string_view conversation_id, std::string_view run_id, RunEventKind kind) {
  if (!hub) return;
  hub->publish(LiveRunEvent{std::string(organisation_id), std::string(conversation_id), std::string(run_id), kind,
                            std::string(run_event_kind_text(kind)) + ":" + std::string(run_id)});
}

void sync_turn_index(const std::shared_ptr<AppState>& state, const JobRecord& job, JobStatus status) {
  if (!state || !job.organisation_id || !job.resource_id) return;
  if (!state->stores.conversations || !state->stores.turns) return;
  struct Done {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::atomic<bool> late{false};
  };
  auto done = std::make_shared<Done>();
  jobs::ThreadSpawner::shared().spawn([state, job, status, done] {
    write_turn_entry(*state, job, status, done->late);
    std::lock_guard lock(done->mu);
    done->done = true;
    done->cv.notify_all();
  });
  std::unique_lock lock(done->mu);
  const auto until = state->sleeper->now() + kTurnIndexWait;
  if (!state->sleeper->wait_until(lock, done->cv, until, [&] { return done->done; })) done->late = true;
}

void turn_index_hook(const std::shared_ptr<AppState>& state, const JobRecord& job) {
  sync_turn_index(state, job, job.status);
}

Result<bool> pause_queue_if_waiting(const AppState& state, std::string_view organisation_id,
                                    std::string_view conversation_id, std::string_view run_id,
                                    QueuePauseReason reason) {
  auto queue = state.stores.conversation_ux->list_queue(organisation_id, conversation_id);
  if (!queue) return std::unexpected(mapped(std::move(queue.error())));
  if (queue->entries.empty() || queue->paused) return false;
  auto conversation = state.stores.conversations->get_conversation(organisation_id, conversation_id);
  if (!conversation) return std::unexpected(mapped(std::move(conversation.error())));
  if (!*conversation) return false;
  const ConversationRecord& c = **conversation;
  events::ConversationQueuePaused payload;
  payload.conversation_id = std::string(conversation_id);
  payload.reason = std::string(enum_text(reason));
  payload.run_id = std::string(run_id);
  const ConversationEventScope scope{c.id, c.organisation_id, c.workspace_id, c.channel_id};
  const OutboxEvent event = conversation_event(events::EventStamper{state.clock, state.ids}, std::nullopt, scope,
                                               events::Payload::conversation_queue_paused(std::move(payload)));
  auto paused = state.stores.conversation_ux->set_queue_paused(organisation_id, conversation_id, reason,
                                                               std::span(&event, 1));
  if (!paused) return std::unexpected(mapped(std::move(paused.error())));
  return true;
}

Result<void> advance_conversation_queue(const AppState& state, std::string_view organisation_id,
                                        std::string_view conversation_id, std::string_view run_id,
                                        std::optional<QueuePauseReason> failure) {
  if (!failure) {
    if (auto removed = state.stores.conversations->delete_run(organisation_id, conversation_id, run_id); !removed)
      return std::unexpected(mapped(std::move(removed.error())));
    // The next waiting message is posted and its run started.
    auto delivered = conversations::start_queued_turn(state, organisation_id, conversation_id);
    if (!delivered) return std::unexpected(std::move(delivered.error()));
    return {};
  }
  Result<bool> first = pause_queue_if_waiting(state, organisation_id, conversation_id, run_id, *failure);
  if (auto removed = state.stores.conversations->delete_run(organisation_id, conversation_id, run_id); !removed)
    return std::unexpected(mapped(std::move(removed.error())));
  if (!first) return std::unexpected(std::move(first.error()));
  // Once more: a message queued while the run record was still there waits now too.
  Result<bool> second = pause_queue_if_waiting(state, organisation_id, conversation_id, run_id, *failure);
  if (!second) return std::unexpected(std::move(second.error()));
  return {};
}

jobs::RunOutcome run_queue_advance_job(jobs::JobContext& context, const jobs::QueueAdvancePayload& payload) {
  const AppState& state = *context.app_context;
  auto newest = context.store->list_resource_jobs(payload.conversation_id, 1);
  if (!newest) return jobs::RunOutcome::error(newest.error().text());
  if (!newest->empty()) {
    const JobRecord& job = newest->front();
    const bool turn = jobs::is_agent_turn_job(job.job_type);
    if (turn && job.id != payload.run_id && payload.failure) {
      // A newer turn has started since: only this run's record goes.
      auto removed = state.stores.conversations->delete_run(payload.organisation_id, payload.conversation_id,
                                                            payload.run_id);
      if (!removed) return jobs::RunOutcome::error(removed.error().text());
      return jobs::RunOutcome::succeeded();
    }
  }
  auto advanced = advance_conversation_queue(state, payload.organisation_id, payload.conversation_id,
                                             payload.run_id, payload.failure);
  if (advanced) return jobs::RunOutcome::succeeded();
  if (advanced.error().status >= 500 && advanced.error().status <= 599)
    return jobs::RunOutcome::error(advanced.error().message);
  return jobs::RunOutcome::failed(JobFailure{advanced.error().code, advanced.error().message});
}

}  // namespace rux::turn
