// The acting principal of the work the current thread runs, and the flow run it serves.
//
// Who acts in a request does not travel as an argument through every domain call: the
// layer that authenticates it (an API key, an app token, a share link, a flow webhook,
// the agent's turn job) opens a RequestActorScope around the rest of the work, and
// code further in, the event builder above all, reads current_request_actor(). A scope
// lives on the stack of the thread that runs the work: handlers and jobs run on one
// thread from start to end, so a thread-local slot is the request's own. Work handed to
// another thread or a job does not inherit it; it carries a copy and opens its own.
//
// Scopes nest. A new scope for the same organisation and acting user that names no
// app instance leaves the outer value in force (so an API key's inner layer does not
// drop the app instance an outer layer found); any other value hides the outer one
// until the inner scope ends. Scopes end in the reverse order of opening, on the
// thread that opened them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rux {

struct RequestActor {
  std::string organisation_id{};  // the organisation the work acts in
  std::string actor_user_id{};    // the person (or service identity) on whose behalf it runs
  std::optional<std::string> api_key_id{};
  std::optional<std::string> app_instance_id{};
  std::optional<std::string> share_link_id{};

  friend bool operator==(const RequestActor&, const RequestActor&) = default;
};

class RequestActorScope {
 public:
  explicit RequestActorScope(RequestActor actor);
  ~RequestActorScope();
  RequestActorScope(const RequestActorScope&) = delete;
  RequestActorScope& operator=(const RequestActorScope&) = delete;

 private:
  RequestActor actor_;
  const RequestActor* outer_;
};

// The actor in force on this thread, or nullptr outside every scope.
[[nodiscard]] const RequestActor* current_request_actor() noexcept;

// The lookup with which an authentication layer keeps a context that an outer layer
// installed: a copy of the actor in force when it acts in `organisation_id` (byte for
// byte) and the layer's own context names no app instance; none otherwise, and none
// outside every scope. The layer then opens its scope with the copy, or with its own
// context when there is none. (The slot is a plain pointer, alive for the whole life of
// the thread, so the lookup is never unavailable.)
[[nodiscard]] std::optional<RequestActor> current_request_context(std::string_view organisation_id,
                                                                  bool own_names_app_instance);

// The flow run the current thread works for. Events built inside carry its id.
class WorkflowRunScope {
 public:
  explicit WorkflowRunScope(std::string run_id);
  ~WorkflowRunScope();
  WorkflowRunScope(const WorkflowRunScope&) = delete;
  WorkflowRunScope& operator=(const WorkflowRunScope&) = delete;

 private:
  std::string run_id_;
  const std::string* outer_;
};

// The id of the flow run in scope on this thread, or nullptr.
[[nodiscard]] const std::string* current_workflow_run() noexcept;

}  // namespace rux
