#include "core/domain/conversations/turn_agent.hpp"

#include <algorithm>

#include "core/agent/agent_model_list.hpp"
#include "core/agent/ai_settings.hpp"
#include "core/agent/turn/model_access.hpp"
#include "core/app_state.hpp"
#include "core/domain/conversations/chat_agent.hpp"
#include "core/domain/conversations/participants.hpp"
#include "core/domain/conversations/post_billing.hpp"
#include "core/domain/conversations/send.hpp"
#include "core/domain/spaces/space_access.hpp"
#include "core/identity/principal.hpp"
#include "core/service_config.hpp"
#include "records/conversation_records.hpp"

namespace rux::conversations {
namespace {

bool is_builtin(std::string_view agent) { return agent == kBuiltinAgentId; }

bool contains(const std::vector<std::string>& ids, std::string_view id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

Result<std::vector<std::string>> offered_space_agents(const AppState&, std::string_view, std::string_view) {
  // Agents come from the packages a space reads; no package defines agents yet, so a
  // space offers none and every turn is the built-in assistant's.
  return std::vector<std::string>{};
}

Result<PostAgent> resolve_post_agent(const AppState& state, std::optional<std::string_view> requested,
                                     ConversationRecord& conversation) {
  const auto asked = [&] { return requested ? std::optional<std::string>(*requested) : std::nullopt; };
  const bool switching =
      !conversation.agent_id && conversation.message_count > 0 && requested && !is_builtin(*requested);
  if (!conversation.workspace_id) return PostAgent{asked(), false};
  if (!conversation.agent_id && !switching) return PostAgent{asked(), false};

  auto offered = offered_space_agents(state, conversation.organisation_id, *conversation.workspace_id);
  if (!offered) return std::unexpected(std::move(offered.error()));
  if (conversation.agent_id && !contains(*offered, *conversation.agent_id)) {
    const std::string removed = *conversation.agent_id;
    auto cleared = remove_conversation_agent(state, conversation, removed);
    if (!cleared) return std::unexpected(std::move(cleared.error()));
    if (requested && *requested == removed) return PostAgent{std::nullopt, true};
    return PostAgent{asked(), true};
  }
  if (switching && !contains(*offered, *requested)) return PostAgent{std::nullopt, true};
  return PostAgent{asked(), false};
}

Result<std::string> choose_turn_model(const AppState& state, const Principal& principal,
                                      std::string_view organisation_id, std::string_view workspace_id,
                                      std::optional<std::string_view> agent,
                                      std::optional<std::string_view> requested_model) {
  auto member = ensure_organisation_match(principal, organisation_id);
  if (!member) return std::unexpected(std::move(member.error()));
  auto settings = effective_ai_settings(state, organisation_id);
  if (!settings) return std::unexpected(std::move(settings.error()));
  const std::vector<std::string> allowed = assistant_model_ids(settings->models);

  std::optional<std::string> fallback;
  if (agent && !is_builtin(*agent)) {
    auto access = authorize_workspace(state, principal, organisation_id, workspace_id, WorkspaceAction::Converse);
    if (!access) return std::unexpected(std::move(access.error()));
    auto offered = offered_space_agents(state, organisation_id, workspace_id);
    if (!offered) return std::unexpected(std::move(offered.error()));
    // The agents offered here carry no model rules of their own yet: their default is
    // the first allowed model.
    if (!contains(*offered, *agent))
      return std::unexpected(
          AppError::make(422, "invalid_agent", "agent " + std::string(*agent) + " is not active in this space"));
    if (!allowed.empty()) fallback = allowed.front();
  } else {
    fallback = choose_default_model(state.config ? std::string_view(state.config->default_model) : std::string_view(),
                                    allowed);
  }

  if (!requested_model) {
    if (fallback) return *fallback;
    return std::unexpected(AppError::make(422, "invalid_model",
                                          "no model is available to this organisation; an EU-only organisation needs "
                                          "an installation that offers EU model variants"));
  }
  if (contains(allowed, *requested_model)) return std::string(*requested_model);
  auto usable = turn::require_agent_model(*settings, *requested_model);
  if (!usable) return std::unexpected(std::move(usable.error()));
  return std::unexpected(AppError::make(422, "invalid_model",
                                        "model " + std::string(*requested_model) +
                                            " is not available; see the organisation's agent models or the agent's"));
}

Result<SettledAgent> settle_chat_agent(const AppState& state, ConversationRecord& conversation,
                                       const std::optional<std::string>& asked) {
  std::optional<std::string_view> asked_view;
  if (asked) asked_view = *asked;
  auto chosen = resolve_post_agent(state, asked_view, conversation);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  std::optional<std::string_view> requested;
  if (chosen->agent) requested = *chosen->agent;
  auto agent = ensure_same_chat_agent(conversation, requested);
  if (!agent) return std::unexpected(std::move(agent.error()));
  return SettledAgent{std::move(chosen->agent), chosen->agent_fell_back, std::move(*agent)};
}

Result<TurnChoice> choose_turn(const AppState& state, const Principal& principal, std::string_view organisation_id,
                               std::string_view workspace_id, ConversationRecord& conversation,
                               std::optional<std::string_view> asked_agent,
                               std::optional<std::string_view> requested_model, const PostRouting* routing) {
  auto chosen = routing ? Result<PostAgent>(routing->agent) : resolve_post_agent(state, asked_agent, conversation);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  std::optional<std::string_view> requested;
  if (chosen->agent) requested = *chosen->agent;
  auto agent = ensure_same_chat_agent(conversation, requested);
  if (!agent) return std::unexpected(std::move(agent.error()));
  std::optional<std::string> answering = *agent;
  if (routing && routing->first_turn_agent && *routing->first_turn_agent != agent->value_or(std::string(kBuiltinAgentId)))
    answering = routing->first_turn_agent;
  // The worker before the model: where no worker runs a space agent's turns (the
  // desktop), its post is answered as an assistant that is not configured.
  auto queue = require_agent_worker(state, job_kind_for(answering));
  if (!queue) return std::unexpected(std::move(queue.error()));
  if (chosen->agent_fell_back) requested_model.reset();
  std::optional<std::string_view> turn_agent;
  if (answering) turn_agent = *answering;
  auto model = choose_turn_model(state, principal, organisation_id, workspace_id, turn_agent, requested_model);
  if (!model) return std::unexpected(std::move(model.error()));
  if (auto paid = check_turn_billing(state, organisation_id, conversation.workspace_id, *model, answering, principal);
      !paid)
    return std::unexpected(std::move(paid.error()));
  return TurnChoice{std::move(answering), *queue, std::move(*model), std::move(*agent)};
}

}  // namespace rux::conversations
