#include "core/agent/turn/turn_jobs_registration.hpp"

#include "core/agent/turn/turn_job.hpp"
#include "core/jobs/job_handler.hpp"

namespace rux::turn {

std::expected<void, std::string> register_turn_jobs(jobs::JobRegistry& registry, TurnServices services) {
  using jobs::AgentTurnPayload;
  using jobs::PayloadJobHandler;
  using jobs::QueueAdvancePayload;
  auto shared = std::make_shared<const TurnServices>(std::move(services));
  auto turn = std::make_shared<PayloadJobHandler<AgentTurnPayload>>(
      jobs::kinds_table_policy("agent.turn", 16),
      [shared](jobs::JobContext& context, const AgentTurnPayload& payload) {
        return run_agent_turn_job(context, payload, *shared);
      },
      turn_index_hook);
  if (auto added = registry.register_handler("agent.turn", turn); !added) return added;
  auto advance = std::make_shared<PayloadJobHandler<QueueAdvancePayload>>(
      jobs::kinds_table_policy(kQueueAdvanceJobKind, 4), run_queue_advance_job);
  return registry.register_handler(std::string(kQueueAdvanceJobKind), advance);
}

}  // namespace rux::turn
