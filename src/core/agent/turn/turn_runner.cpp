#include "core/agent/turn/turn_runner.hpp"

#include <algorithm>
#include <condition_variable>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "base/sleeper.hpp"
#include "core/agent/ai_settings.hpp"
#include "core/agent/model/model_catalogue.hpp"
#include "core/agent/model/model_slot.hpp"
#include "core/agent/tools/file_tools.hpp"
#include "core/agent/turn/compaction.hpp"
#include "core/agent/turn/event_pump.hpp"
#include "core/agent/turn/model_access.hpp"
#include "core/agent/turn/reply.hpp"
#include "core/agent/turn/turn_billing.hpp"
#include "core/agent/turn/turn_blocks.hpp"
#include "base/uuid.hpp"
#include "core/app_state.hpp"
#include "core/billing/billing_context.hpp"
#include "core/domain/conversations/access.hpp"
#include "core/domain/conversations/transcript.hpp"
#include "core/domain/release_gate/release_gate.hpp"
#include "core/identity/principal.hpp"
#include "core/jobs/thread_spawner.hpp"
#include "core/store/agent_ask_store.hpp"
#include "core/store/channel_store.hpp"

namespace rux::turn {

namespace {

TurnFailure from_app_error(const AppError& error) { return TurnFailure{error.code, error.message}; }

// What the runner settled for the turn.
struct TurnPlan {
  ConversationRecord conversation;
  std::string agent_id;
  std::optional<std::string> channel_text;
  std::optional<std::string> ask_outcome;
  bool people = false;
  std::optional<std::vector<std::string>> allowed_models;
};

ActorRef actor_of(const Principal& principal) {
  return ActorRef{principal.service_identity ? ActorKind::ServiceIdentity : ActorKind::User, principal.user_id()};
}

std::string participant_key_of(const Principal& principal) {
  return (principal.service_identity ? "service_identity:" : "user:") + principal.user_id();
}

// The turn proper, once the runner settled it: everything it reports goes through `send`.
void assemble_turn_context(jobs::JobContext& context, const jobs::AgentTurnPayload& payload,
                           const Principal& principal, const TurnServices& services, TurnPlan& plan,
                           const SendRunEvent& send) {
  AppState& state = *context.app_context;
  auto transcript = conversations::build_turn_transcript(state, plan.conversation, plan.people);
  if (!transcript) {
    send(AgentError{"internal", transcript.error().message});
    return;
  }
  const std::string reply_id = state.ids->next().to_string();
  send(AgentMessageStart{reply_id, payload.model});

  ModelLoopState loop;
  loop.messages = std::move(transcript->messages);
  const std::size_t added_from = loop.messages.size();
  boost::json::array blocks;
  const auto text_block = [](const std::string& text) { return boost::json::object{{"type", "text"}, {"text", text}}; };
  if (plan.ask_outcome) blocks.push_back(text_block(*plan.ask_outcome));
  if (plan.people) blocks.push_back(text_block(acting_for_block(participant_key_of(principal))));
  if (!blocks.empty())
    loop.messages.emplace_back(boost::json::object{{"role", "user"}, {"content", std::move(blocks)}});
  const std::size_t loop_from = loop.messages.size();

  std::shared_ptr<const ModelClient> client = services.model;
  if (!client) client = state.model_slot;
  ModelLoopInput input;
  input.client = client.get();
  input.model = payload.model;
  input.step_limit = services.step_limit;
  input.switches.channel_text = plan.channel_text;
  input.switches.people = plan.people;
  input.tools = services.tools;
  input.dispatcher = services.dispatcher;
  input.tool_context.state = &state;
  input.tool_context.principal = &principal;
  input.tool_context.workspace_id = plan.conversation.workspace_id;
  input.tool_context.conversation_id = plan.conversation.id;
  input.tool_context.stop = context.stop_signal();
  // The file tools act in the conversation's space and the spaces it reads; a failed
  // reach read leaves only the conversation's own space.
  if (plan.conversation.workspace_id)
    if (auto connected =
            tools::connected_spaces_of(state, payload.organisation_id, *plan.conversation.workspace_id))
      input.tool_context.connected_spaces = std::move(*connected);
  input.send = send;
  input.stop = context.stop_signal();
  input.sleeper = state.sleeper;
  if (plan.allowed_models)
    input.summariser = choose_summariser(state, payload.organisation_id, payload.model, *plan.allowed_models);
  else
    input.summariser = choose_summariser(state, payload.organisation_id, payload.model, std::nullopt);

  // The credits this turn's calls recorded, which the period's recorded usage does not
  // count yet: the billing check adds them.
  auto spent_ucr = std::make_shared<std::int64_t>(0);
  TurnUsageIds usage_ids{context.snapshot ? context.snapshot->id : std::string(), plan.conversation.workspace_id,
                         plan.conversation.id};
  input.billing.check = [&state, &principal, spent_ucr] { return check_turn_billing(state, principal, *spent_ucr); };
  input.billing.record = [&state, &principal, spent_ucr, usage_ids, model = payload.model,
                          summariser = input.summariser](std::string_view source, std::uint64_t step,
                                                         const boost::json::object& usage, std::string_view status) {
    const std::string_view called = source == "compaction" && summariser ? std::string_view(*summariser) : model;
    *spent_ucr = billing::saturating_add(
        *spent_ucr, record_turn_usage(state, principal, usage_ids, source, step, called, usage, status));
  };

  std::expected<void, TurnFailure> outcome =
      client ? run_model_loop(input, loop)
             : std::expected<void, TurnFailure>(std::unexpected(model_error_to_turn_error(ModelError::auth_failed())));

  ReplyIngredients reply{reply_id, payload.model, plan.agent_id, actor_of(principal), payload.in_reply_to,
                         transcript->last_message_id, plan.ask_outcome.has_value(),
                         tools::agent_file_reach(state, principal, plan.conversation.workspace_id)};
  finish_reply(state, plan.conversation, reply, loop, AddedMessages{added_from, loop_from}, outcome, send);
}

// Steps before the turn: conversation, settings, agent, model, blocks.
std::expected<TurnPlan, TurnFailure> plan_turn(const AppState& state, const jobs::AgentTurnPayload& payload,
                                               const Principal& principal) {
  auto checked = load_live_conversation(state, principal, payload.organisation_id,
                                                       payload.conversation_id);
  if (!checked) return std::unexpected(from_app_error(checked.error()));
  TurnPlan plan;
  plan.conversation = std::move(checked->conversation);

  auto settings = effective_ai_settings(state, payload.organisation_id);
  if (!settings) return std::unexpected(from_app_error(settings.error()));
  if (auto allowed = require_agent_model(*settings, payload.model); !allowed)
    return std::unexpected(from_app_error(allowed.error()));

  plan.agent_id = payload.agent_id.value_or(plan.conversation.agent_id.value_or(std::string(kBuiltinAgentId)));
  if (plan.agent_id != kBuiltinAgentId) {
    // The space's agents come from its packages; none defines one yet.
    return std::unexpected(TurnFailure{"invalid_agent", "agent " + plan.agent_id + " is not active in this space"});
  }
  const ModelInfo* info = find_model(payload.model);
  const bool anthropic = !info || info->provider == ModelProvider::Anthropic;
  if (!anthropic || std::find(settings->models.begin(), settings->models.end(), payload.model) == settings->models.end())
    return std::unexpected(TurnFailure{"invalid_model", "the built-in assistant can't use " + payload.model});
  plan.allowed_models = settings->models;

  // A flow step's turn runs as an ordinary turn until flow steps are served.
  auto gate = release_gate_status(state);
  plan.people = gate && *gate && state.config->features.conversations_people;

  if (plan.people && plan.conversation.workspace_id && plan.conversation.channel_id && state.stores.channels) {
    auto channel = state.stores.channels->get_channel(payload.organisation_id, *plan.conversation.channel_id);
    if (!channel) return std::unexpected(from_app_error(store::store_error_to_app_error(std::move(channel.error()))));
    // Pinned files join the block once files can be loaded through the space's reach.
    if (*channel) plan.channel_text = channel_block(**channel, {});
  }
  if (payload.resume_ask_id && state.stores.agent_asks) {
    auto ask = state.stores.agent_asks->get_ask(payload.organisation_id, *payload.resume_ask_id);
    if (!ask) return std::unexpected(from_app_error(store::store_error_to_app_error(std::move(ask.error()))));
    if (*ask) plan.ask_outcome = ask_outcome_block(**ask);
  }
  return plan;
}

}  // namespace

TurnOutcome run_agent_turn(jobs::JobContext& context, const jobs::AgentTurnPayload& payload,
                           const Principal& principal, const TurnServices& services) {
  auto plan = plan_turn(*context.app_context, payload, principal);
  if (!plan) return TurnOutcome::failed(std::move(plan.error()));

  // The pump runs beside the turn and is joined once the turn released its sending end.
  auto channel = std::make_shared<RunEventChannel>();
  struct Verdict {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::optional<TurnFailure> failure;
  };
  auto verdict = std::make_shared<Verdict>();
  auto shared_context = std::make_shared<jobs::JobContext>(context);
  jobs::ThreadSpawner::shared().spawn([shared_context, channel, verdict, alias = services.answer_key_alias] {
    std::optional<TurnFailure> failure = forward_run_events(*shared_context, *channel, alias);
    std::lock_guard lock(verdict->mu);
    verdict->failure = std::move(failure);
    verdict->done = true;
    verdict->cv.notify_all();
  });
  assemble_turn_context(context, payload, principal, services, *plan,
                        [channel](AgentStreamEvent event) { (void)channel->send(std::move(event)); });
  channel->close_sending();
  std::unique_lock lock(verdict->mu);
  verdict->cv.wait(lock, [&] { return verdict->done; });

  if (!verdict->failure) return TurnOutcome::completed();
  if (verdict->failure->code == "interrupted" && context.stop_reason() == jobs::StopReason::TimedOut)
    return TurnOutcome::failed(TurnFailure{"timeout", std::string(kTurnTimeoutMessage)});
  if (verdict->failure->code == "cancelled") return TurnOutcome::stopped();
  return TurnOutcome::failed(std::move(*verdict->failure));
}

}  // namespace rux::turn
