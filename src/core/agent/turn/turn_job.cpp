#include "core/agent/turn/turn_job.hpp"

#include "core/app_state.hpp"
#include "core/events/build_event.hpp"
#include "core/identity/principal.hpp"
#include "core/jobs/job_handler.hpp"
#include "core/jobs/job_queue.hpp"
#include "core/store/organisation_store.hpp"
#include "core/store/outbox_store.hpp"
#include "core/store/service_identity_store.hpp"
#include "core/store/store_error.hpp"
#include "core/store/trigger_store.hpp"
#include "proto/event_messages.hpp"

namespace rux::turn {

namespace {

AppError service_identity_disabled() {
  return AppError::make(403, "service_identity_disabled", "this service identity is disabled or deleted");
}

}  // namespace

std::optional<std::string> trigger_step_error_code(const TurnOutcome& outcome) {
  switch (outcome.kind) {
    case TurnOutcome::Kind::Completed: return std::nullopt;
    case TurnOutcome::Kind::Stopped: return "cancelled";
    case TurnOutcome::Kind::Failed: break;
  }
  const std::string& code = outcome.failure.code;
  if (code == "cancelled" || code == "billing_restricted" || code == "usage_limit_reached") return code;
  return "agent_error";
}

namespace {

void report_to_trigger(const AppState& state, const jobs::AgentTurnPayload& payload, const TurnOutcome& outcome) {
  if (!payload.trigger || !state.stores.outbox) return;
  const jobs::TriggerRef& trigger = *payload.trigger;
  // Where no trigger store is served the trigger counts as not found: the event goes
  // out without a space.
  store::StoreResult<std::optional<TriggerRecord>> found = std::optional<TriggerRecord>{};
  if (state.stores.triggers) found = state.stores.triggers->get_trigger(payload.organisation_id, trigger.trigger_id);
  if (!found) return;
  const std::optional<std::string> code = trigger_step_error_code(outcome);
  events::TriggerStepFinished finished;
  finished.trigger_id = trigger.trigger_id;
  finished.fired_at = events::Timestamp{trigger.fired_at.seconds, static_cast<std::int32_t>(trigger.fired_at.nanos)};
  finished.workflow_run_id = trigger.run_id;
  finished.step_id = trigger.step_id;
  finished.status = code ? "failed" : "succeeded";
  finished.failure_code = code.value_or("");
  finished.conversation_id = payload.conversation_id;
  std::optional<std::string_view> space;
  if (*found) space = (*found)->workspace_id;
  const OutboxEvent event = events::build_event(events::EventStamper{state.clock, state.ids}, std::nullopt,
                                                payload.organisation_id, space,
                                                events::Payload::trigger_step_finished(std::move(finished)));
  (void)state.stores.outbox->append_outbox(std::span(&event, 1));
}

// Queues the advance again as its own job; a second attempt of the turn finds it by key.
void queue_advance_later(const AppState& state, const jobs::AgentTurnPayload& payload, std::string_view run_id,
                         std::optional<QueuePauseReason> failure) {
  if (!state.job_queue) return;
  jobs::NewJob job;
  job.job_type = std::string(kQueueAdvanceJobKind);
  job.payload = jobs::payload_value(
      jobs::QueueAdvancePayload{payload.organisation_id, payload.conversation_id, std::string(run_id), failure});
  job.idempotency_key = std::string(kQueueAdvanceKeyPrefix) + std::string(run_id);
  job.organisation_id = payload.organisation_id;
  if (state.job_registry) {
    const jobs::JobPolicy policy = state.job_registry->policy_for(kQueueAdvanceJobKind);
    if (policy.max_attempts > 0) job.max_attempts = static_cast<std::uint32_t>(policy.max_attempts);
    job.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(policy.timeout);
  }
  (void)state.job_queue->enqueue(std::move(job));
}

jobs::RunOutcome job_outcome(const TurnOutcome& outcome) {
  switch (outcome.kind) {
    case TurnOutcome::Kind::Completed: return jobs::RunOutcome::succeeded();
    case TurnOutcome::Kind::Stopped: return jobs::RunOutcome::stopped();
    case TurnOutcome::Kind::Failed: break;
  }
  return jobs::RunOutcome::failed(JobFailure{outcome.failure.code, outcome.failure.message});
}

}  // namespace

Result<Principal> authenticate_job_actor(const AppState& state, std::string_view organisation_id,
                                         std::string_view principal_id, MemberType principal_type) {
  if (principal_type == MemberType::User) {
    auto person = load_user_principal(state, std::nullopt, organisation_id, principal_id);
    if (!person) {
      // A store failure is told as it is; any refusal of the person as one 401.
      if (person.error().status >= 500) return std::unexpected(std::move(person.error()));
      return std::unexpected(unauthenticated());
    }
    return person;
  }
  // Where no service identities are kept, none can act.
  if (!state.stores.service_identities) return std::unexpected(service_identity_disabled());
  auto identity = state.stores.service_identities->get_service_identity(organisation_id, principal_id);
  if (!identity) return std::unexpected(store::store_error_to_app_error(std::move(identity.error())));
  if (!*identity || (*identity)->status != ServiceIdentityStatus::Active || (*identity)->deleted_at)
    return std::unexpected(service_identity_disabled());
  auto organisation = state.stores.organisations->get_organisation(organisation_id);
  if (!organisation) return std::unexpected(store::store_error_to_app_error(std::move(organisation.error())));
  if (!*organisation) return std::unexpected(service_identity_disabled());
  Principal principal;
  principal.organisation = **organisation;
  principal.user.id = (*identity)->id;
  principal.user.organisation_id = std::string(organisation_id);
  principal.user.display_name = (*identity)->name;
  principal.service_identity = ServiceIdentityDetails{};
  return principal;
}

std::optional<QueuePauseReason> queue_failure_reason(const TurnOutcome& outcome) {
  switch (outcome.kind) {
    case TurnOutcome::Kind::Completed: return std::nullopt;
    case TurnOutcome::Kind::Stopped: return QueuePauseReason::Stopped;
    case TurnOutcome::Kind::Failed: break;
  }
  return outcome.failure.code == "interrupted" ? QueuePauseReason::Cancelled : QueuePauseReason::Failed;
}

jobs::RunOutcome run_agent_turn_job(jobs::JobContext& context, const jobs::AgentTurnPayload& payload,
                                    const TurnServices& services) {
  const std::shared_ptr<AppState>& state = context.app_context;
  const JobRecord job = context.snapshot ? *context.snapshot : JobRecord{};
  const std::string& run_id = job.id;
  ConversationStreamHub* hub = services.hub.get();

  publish_run_event(hub, payload.organisation_id, payload.conversation_id, run_id, RunEventKind::RunStarted);
  JobRecord running = job;
  running.status = JobStatus::Running;
  sync_turn_index(state, running, JobStatus::Running);

  TurnOutcome outcome;
  auto actor = authenticate_job_actor(*state, payload.organisation_id, payload.user_id, payload.principal_type);
  if (!actor) {
    outcome = TurnOutcome::failed(TurnFailure{actor.error().code, actor.error().message});
  } else {
    if (actor->service_identity) actor->service_identity->api_key_id = payload.api_key_id;
    outcome = run_agent_turn(context, payload, *actor, services);
  }

  report_to_trigger(*state, payload, outcome);
  publish_run_event(hub, payload.organisation_id, payload.conversation_id, run_id, RunEventKind::RunFinished);

  const std::optional<QueuePauseReason> reason = queue_failure_reason(outcome);
  if (!advance_conversation_queue(*state, payload.organisation_id, payload.conversation_id, run_id, reason))
    queue_advance_later(*state, payload, run_id, reason);
  return job_outcome(outcome);
}

}  // namespace rux::turn
