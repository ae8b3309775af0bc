#include "core/domain/conversations/chat_agent.hpp"

#include <algorithm>

#include "base/uuid.hpp"
#include "core/app_state.hpp"
#include "core/domain/conversations/post.hpp"
#include "core/store/conversation_store.hpp"

#include "core/domain/conversations/participants.hpp"
#include "records/conversation_records.hpp"

namespace rux::conversations {

Result<std::optional<std::string>> ensure_same_chat_agent(const ConversationRecord& conversation,
                                                          std::optional<std::string_view> requested) {
  if (!requested) return conversation.agent_id;
  const bool passes = conversation.agent_id ? *conversation.agent_id == *requested : conversation.message_count == 0;
  if (!passes)
    return std::unexpected(AppError::make(
        422, "invalid_agent", "a chat keeps the agent its first message chose; start a new chat for another agent"));
  return std::optional<std::string>(std::string(*requested));
}

MentionedAgents resolve_mentioned_agents(std::span<const std::string> mentioned,
                                         std::span<const std::string> available) {
  MentionedAgents out;
  for (const std::string& id : mentioned) {
    std::string agent = id;
    if (id != kBuiltinAgentId && std::find(available.begin(), available.end(), id) == available.end()) {
      agent = std::string(kBuiltinAgentId);
      out.replaced = true;
    }
    if (std::find(out.agents.begin(), out.agents.end(), agent) == out.agents.end()) out.agents.push_back(agent);
  }
  return out;
}

bool mentions_other_agent(std::span<const std::string> mentions) {
  return std::any_of(mentions.begin(), mentions.end(), [](const std::string& key) {
    return key.starts_with("agent:") && std::string_view(key).substr(6) != kBuiltinAgentId;
  });
}


Result<void> remove_conversation_agent(const AppState& state, ConversationRecord& conversation,
                                       std::string_view agent_id) {
  auto changed =
      state.stores.conversations->clear_conversation_agent(conversation.organisation_id, conversation.id, agent_id);
  if (!changed) return std::unexpected(store::store_error_to_app_error(std::move(changed.error())));
  if (conversation.agent_id == agent_id) conversation.agent_id.reset();
  if (!*changed) return {};

  ChatMessage notice;
  notice.id = state.ids->next().to_string();
  notice.role = ChatRole::System;
  notice.created_at = state.clock->now();
  notice.author = ActorRef{ActorKind::Agent, std::string(kBuiltinAgentId)};
  SystemNotice removed;
  removed.kind = SystemNoticeKind::AgentRemoved;
  removed.participants = {"agent:" + std::string(agent_id)};
  notice.notice = std::move(removed);
  auto stored = store_chat_message(state, conversation, notice, "[]");
  if (!stored) return std::unexpected(std::move(stored.error()));
  return {};
}

}  // namespace rux::conversations
