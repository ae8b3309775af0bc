#include "core/domain/conversations/chat_agent.hpp"

#include <algorithm>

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

}  // namespace rux::conversations
