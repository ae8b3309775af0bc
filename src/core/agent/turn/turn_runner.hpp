// run_agent_turn: one assistant turn of an `agent.turn` job. It settles who answers (the
// built-in assistant, `rux`, or one of the space's agents) and with which model, builds
// the blocks that tell the model about the channel and an answered ask, opens the run's
// event channel with its pump, runs the turn (assemble_turn_context: transcript, context
// message, model loop, reply) and turns the pump's verdict into the turn's outcome.
//
// Nothing before the turn writes anything; a failure there ends the runner at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/agent/model/model_client.hpp"
#include "core/agent/model/turn_failure.hpp"
#include "core/agent/turn/conversation_runs.hpp"
#include "core/agent/tools/dispatch.hpp"
#include "core/agent/tools/tool_definitions.hpp"
#include "core/agent/turn/model_loop.hpp"
#include "core/jobs/job_context.hpp"
#include "core/jobs/job_payloads.hpp"

namespace rux {
struct Principal;
}

namespace rux::turn {

inline constexpr std::string_view kBuiltinAgentId = "rux";
inline constexpr std::string_view kTurnTimeoutMessage = "the turn exceeded its timeout";

// What turns share beyond the application state; set up once with the job bodies.
struct TurnServices {
  std::shared_ptr<ConversationStreamHub> hub;
  // The model wire; the state's model slot when none.
  std::shared_ptr<const ModelClient> model;
  std::optional<std::uint32_t> step_limit;
  // The request's tool definitions; of them the turn offers those that `dispatcher` runs.
  ToolDefinitionLists tools = tools::catalogue_tool_lists();
  const tools::ToolDispatcher* dispatcher = &tools::builtin_tool_dispatcher();
  // The API's key aliasing, for the run's event log (none: keys as they are).
  AnswerKeyAlias answer_key_alias = nullptr;
};

struct TurnOutcome {
  enum class Kind { Completed, Stopped, Failed };
  Kind kind = Kind::Completed;
  TurnFailure failure;  // Failed

  static TurnOutcome completed() { return {}; }
  static TurnOutcome stopped() { return {Kind::Stopped, {}}; }
  static TurnOutcome failed(TurnFailure failure) { return {Kind::Failed, std::move(failure)}; }
};

// Blocking, on the job's thread; the job's stop token ends the model call.
[[nodiscard]] TurnOutcome run_agent_turn(jobs::JobContext& context, const jobs::AgentTurnPayload& payload,
                                         const Principal& principal, const TurnServices& services);

}  // namespace rux::turn
