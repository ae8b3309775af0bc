// Which agent holds a chat. A conversation is answered by one agent: the built-in
// assistant `rux` or an agent that the space's packages define. A chat keeps the agent
// its first message chose; mentions of agents the turn cannot reach stand for `rux`.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"

namespace rux {
struct AppState;
struct ConversationRecord;
}

namespace rux::conversations {

// The agent a turn uses (none: the built-in assistant). Without a request, the chat's
// recorded agent; a request passes when it is the recorded agent, or while a chat
// without one has not begun. Else 422 `invalid_agent`.
[[nodiscard]] Result<std::optional<std::string>> ensure_same_chat_agent(const ConversationRecord& conversation,
                                                                        std::optional<std::string_view> requested);

struct MentionedAgents {
  std::vector<std::string> agents;  // first-mention order, each once
  bool replaced = false;            // some mention stood for an agent the turn cannot reach
};
// `mentioned` in mention order; an id that is `rux` or among `available` stands for
// itself, any other for `rux`.
[[nodiscard]] MentionedAgents resolve_mentioned_agents(std::span<const std::string> mentioned,
                                                       std::span<const std::string> available);

// Whether the mentions (participant keys) name an agent other than `rux`.
[[nodiscard]] bool mentions_other_agent(std::span<const std::string> mentions);

// Blocking. Takes `agent_id` out of the conversation: the store clears the recorded
// agent only while it is still that agent, and when it did, a system notice of kind
// `agent_removed` naming `agent:<id>` is stored in the conversation (authored by the
// built-in assistant). `conversation` loses the agent in place either way.
[[nodiscard]] Result<void> remove_conversation_agent(const AppState& state, ConversationRecord& conversation,
                                                     std::string_view agent_id);

}  // namespace rux::conversations
