#include "core/agent/turn/event_pump.hpp"

#include <exception>

#include "core/jobs/job_context.hpp"
#include "core/jobs/job_transport.hpp"

namespace rux::turn {

namespace {

// The worker interrupted the job (as opposed to a person cancelling it). The stop
// reason is read under the stop handle's lock.
bool interrupted(const jobs::JobContext& context) {
  const std::optional<jobs::StopReason> reason = context.stop_reason();
  return reason == jobs::StopReason::TimedOut || reason == jobs::StopReason::Shutdown;
}

std::optional<std::string_view> no_alias(std::string_view) { return std::nullopt; }

}  // namespace

std::optional<TurnFailure> forward_run_events(const jobs::JobContext& context, RunEventChannel& events,
                                              AnswerKeyAlias alias) {
  if (alias == nullptr) alias = &no_alias;
  std::optional<TurnFailure> last_error;
  const std::string job_id = context.snapshot ? context.snapshot->id : std::string();
  while (std::optional<AgentStreamEvent> event = events.receive()) {
    if (auto* error = std::get_if<AgentError>(&*event)) {
      if (error->code == "cancelled" && interrupted(context))
        *error = AgentError{"interrupted", std::string(kInterruptedMessage)};
      last_error = TurnFailure{error->code, error->message};
    }
    // Data that cannot be written (a tool input nested beyond any reader's limit) is
    // logged as null rather than losing the event.
    boost::json::value data;
    try {
      data = stream_event_data_json(*event, alias);
    } catch (const std::exception&) {
      data = nullptr;
    }
    if (context.transport)
      (void)context.transport->publish_job_event(job_id, stream_event_name(*event), std::move(data));
  }
  events.close_receiving();
  return last_error;
}

}  // namespace rux::turn
