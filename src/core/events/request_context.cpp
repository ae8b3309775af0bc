#include "core/events/request_context.hpp"

#include <cassert>
#include <utility>

namespace rux {
namespace {

// Plain pointers: trivially destructible, so reading them while the thread's storage
// is torn down is safe and answers what is left (nothing, once every scope ended).
thread_local const RequestActor* t_actor = nullptr;
thread_local const std::string* t_workflow_run = nullptr;

}  // namespace

RequestActorScope::RequestActorScope(RequestActor actor) : actor_(std::move(actor)), outer_(t_actor) {
  const bool keep_outer = outer_ != nullptr && outer_->organisation_id == actor_.organisation_id &&
                          outer_->actor_user_id == actor_.actor_user_id && !actor_.app_instance_id.has_value();
  if (!keep_outer) t_actor = &actor_;
}

RequestActorScope::~RequestActorScope() {
  assert(t_actor == &actor_ || t_actor == outer_);
  t_actor = outer_;
}

const RequestActor* current_request_actor() noexcept { return t_actor; }

std::optional<RequestActor> current_request_context(std::string_view organisation_id, bool own_names_app_instance) {
  if (t_actor == nullptr || t_actor->organisation_id != organisation_id || own_names_app_instance) return std::nullopt;
  return *t_actor;
}

WorkflowRunScope::WorkflowRunScope(std::string run_id) : run_id_(std::move(run_id)), outer_(t_workflow_run) {
  t_workflow_run = &run_id_;
}

WorkflowRunScope::~WorkflowRunScope() {
  assert(t_workflow_run == &run_id_);
  t_workflow_run = outer_;
}

const std::string* current_workflow_run() noexcept { return t_workflow_run; }

}  // namespace rux
