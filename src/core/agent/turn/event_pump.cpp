#include "core/agent/turn/event_pump.hpp"

#include <boost/json/parse.hpp>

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

}  // namespace

std::optional<TurnFailure> forward_run_events(const jobs::JobContext& context, RunEventChannel& events) {
  std::optional<TurnFailure> last_error;
  const std::string job_id = context.snapshot ? context.snapshot->id : std::string();
  while (std::optional<AgentStreamEvent> event = events.receive()) {
    if (auto* error = std::get_if<run_event::Error>(&*event)) {
      if (error->code == "cancelled" && interrupted(context))
        *error = run_event::Error{"interrupted", std::string(kInterruptedMessage)};
      last_error = TurnFailure{error->code, error->message};
    }
    boost::json::value data;
    boost::system::error_code ec;
    data = boost::json::parse(write_run_event_data(*event), ec);
    if (ec) data = nullptr;
    if (context.transport) (void)context.transport->publish_job_event(job_id, run_event_name(*event), std::move(data));
  }
  events.close_receiving();
  return last_error;
}

}  // namespace rux::turn
