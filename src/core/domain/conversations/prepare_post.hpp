// Preparing a post while conversations with people are on: whether the caller may write
// there, which agents the post brings in, whether every mention may be reached, and
// which agents answer it, in which order.
//
//   read + space write check -> people -> right to post (or to join by posting)
//   -> the post's agent (a space agent chosen in a new two-party chat takes the
//      assistant's place) -> the quote's agent -> addressed and disabled agents
//   -> mentions (API keys never mention people; each must be able to take part)
//   -> channel threads: the thread's agent, the channel's default agent for `rux`
//   -> routing -> missing people refuse the post -> the poster joins -> agents added
//
// The checks up to the routing write nothing; the agent admitted for a new chat, the
// poster's join and the agents added stay when posting fails later.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "records/chat_message.hpp"

namespace rux {
struct AppState;
struct Principal;
struct ConversationRecord;
}  // namespace rux

namespace rux::conversations {

struct PostInput {
  std::string_view organisation_id;
  std::string_view workspace_id;
  std::string_view conversation_id;
  std::string_view text;  // trimmed
  std::optional<std::string_view> quoted_message_id;
  std::optional<std::string_view> requested_agent;
};

struct PreparedPost {
  std::vector<std::string> mentions;          // participant keys, as the message records them
  std::vector<std::string> turn_agents;       // agent ids; the first answers now
  std::vector<std::string> mentioned_people;  // person ids who can see the message
  std::vector<std::string> disabled_agents;   // addressed agents the space no longer offers
  std::optional<std::string> agent;           // the post's agent
  bool agent_fell_back = false;               // a requested model is then set aside
  friend bool operator==(const PreparedPost&, const PreparedPost&) = default;
};

// Blocking. The prepared post, or the first refusal.
[[nodiscard]] Result<PreparedPost> prepare_post(const AppState& state, const Principal& principal,
                                                const PostInput& input);

// A message queued among people must start a turn: with no agent to answer it, 409
// `starts_no_turn` (such a message is posted, not queued).
[[nodiscard]] Result<void> require_turn_agents(const PreparedPost& prepared);

// Blocking. One `agent_disabled` system notice naming the agents (ids become
// `agent:<id>` keys); nothing for none.
[[nodiscard]] Result<std::optional<ChatMessage>> append_disabled_agents_notice(
    const AppState& state, ConversationRecord& conversation, const std::vector<std::string>& agents);

// Blocking. The notice above for a stored post; 404 when the conversation is gone.
[[nodiscard]] Result<std::optional<ChatMessage>> post_disabled_agents_notice(
    const AppState& state, std::string_view organisation_id, std::string_view conversation_id,
    const std::vector<std::string>& disabled_agents);

}  // namespace rux::conversations
