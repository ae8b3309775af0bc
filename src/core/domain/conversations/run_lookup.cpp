#include "core/domain/conversations/run_lookup.hpp"

#include "core/app_state.hpp"
#include "core/domain/conversations/access.hpp"
#include "core/domain/conversations/participants.hpp"
#include "core/domain/release_gate/release_gate.hpp"
#include "core/identity/principal.hpp"
#include "core/jobs/job_queue.hpp"
#include "core/jobs/turn_jobs.hpp"
#include "core/store/job_store.hpp"
#include "core/store/store_error.hpp"
#include "records/conversation_records.hpp"

namespace rux::conversations {

bool run_visible_to(const Principal& principal, const ConversationRecord& conversation, const JobRecord& job,
                    bool people_on) {
  if (!jobs::is_agent_turn_job(job.job_type)) return false;
  if (job.resource_id != conversation.id) return false;
  if (job.organisation_id != principal.organisation_id()) return false;
  if (people_on) return true;
  return job.created_by && (*job.created_by == conversation.user_id || *job.created_by == principal.user_id());
}

Result<JobRecord> lookup_run(const AppState& state, const Principal& principal,
                             const ConversationRecord& conversation, std::string_view run_id) {
  auto gate = release_gate_status(state);
  if (!gate) return std::unexpected(std::move(gate.error()));
  if (!state.job_queue) return std::unexpected(AppError::not_found("run"));
  auto job = state.job_queue->store()->get_job(run_id);
  if (!job) return std::unexpected(store::store_error_to_app_error(std::move(job.error())));
  if (!*job || !run_visible_to(principal, conversation, **job, *gate))
    return std::unexpected(AppError::not_found("run"));
  return std::move(**job);
}

Result<void> cancel_agent_run(const AppState& state, const Principal& principal, std::string_view workspace_id,
                              std::string_view conversation_id, std::string_view run_id) {
  if (!state.job_queue)
    return std::unexpected(AppError::make(503, "agent_unavailable", "the assistant is not configured"));
  auto conversation = load_readable_conversation(state, principal, workspace_id, conversation_id);
  if (!conversation) return std::unexpected(std::move(conversation.error()));
  auto run = lookup_run(state, principal, *conversation, run_id);
  if (!run) return std::unexpected(std::move(run.error()));
  if (run->status != JobStatus::Queued && run->status != JobStatus::Running) return {};
  auto gate = release_gate_status(state);
  if (!gate) return std::unexpected(std::move(gate.error()));
  if (*gate) {
    ChannelCache cache;
    auto people = load_participants(state, *conversation, cache);
    if (!people) return std::unexpected(std::move(people.error()));
    const bool posts = principal.service_identity
                           ? conversation->created_by && conversation->created_by->type == ActorKind::ServiceIdentity &&
                                 conversation->created_by->id == principal.user_id()
                           : principal_takes_part(principal, *people);
    if (!posts) return std::unexpected(AppError::make(403, "not_a_participant", "join this conversation first"));
  }
  if (!state.job_queue->cancel_job(run->id))
    return std::unexpected(
        AppError::make(503, "agent_unavailable", "the assistant is unavailable right now, try again shortly"));
  return {};
}

}  // namespace rux::conversations
