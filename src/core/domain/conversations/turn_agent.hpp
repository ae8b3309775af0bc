// The agent and the model of a turn, settled before the message is stored.
//
//   resolve_post_agent: the agent a post asks for, checked against the chat and the
//     agents the space offers; a chat's agent that the space no longer offers is taken
//     out of the chat (with a notice), and a switch to an agent it does not offer falls
//     back to the built-in assistant. Falling back sets a requested model aside.
//   choose_turn_model: the requested model when the organisation allows it, else the
//     agent's or the installation's default among the allowed ones.
//
// The rule that a chat keeps its first agent (`ensure_same_chat_agent`) runs between
// the two. The built-in assistant is agent `rux` or no agent at all.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"

namespace rux::jobs {
class JobQueue;
}

namespace rux {
struct AppState;
struct Principal;
struct ConversationRecord;
}  // namespace rux

namespace rux::conversations {

struct PostAgent {
  std::optional<std::string> agent;  // none: the built-in assistant
  bool agent_fell_back = false;      // a requested model is then set aside
  friend bool operator==(const PostAgent&, const PostAgent&) = default;
};

// The agent ids the space's packages offer, enabled or not. Blocking: store reads.
[[nodiscard]] Result<std::vector<std::string>> offered_space_agents(const AppState& state,
                                                                    std::string_view organisation_id,
                                                                    std::string_view workspace_id);

// Blocking. May take a no longer offered agent out of `conversation` (in the store and
// in place), which stays so even when the post fails later.
[[nodiscard]] Result<PostAgent> resolve_post_agent(const AppState& state, std::optional<std::string_view> requested,
                                                   ConversationRecord& conversation);

// Blocking. The model id of the turn of `agent` (none or `rux`: the built-in assistant).
// 404 `not_found` for another organisation's caller; 422 `invalid_agent` for a space
// agent the space does not offer enabled; 422 `invalid_model` for a model the
// organisation does not allow, or when it allows none.
[[nodiscard]] Result<std::string> choose_turn_model(const AppState& state, const Principal& principal,
                                                    std::string_view organisation_id, std::string_view workspace_id,
                                                    std::optional<std::string_view> agent,
                                                    std::optional<std::string_view> requested_model);

// The agent a queued message asks for, settled against its chat: first against the
// agents the space still offers (a requested model is set aside when it falls back),
// then by the rule that a chat keeps the agent its first message chose.
struct SettledAgent {
  std::optional<std::string> requested;  // what the post asks for after the space's offer
  bool fell_back = false;
  std::optional<std::string> agent;  // the chat's agent for the turn; none: the built-in assistant
};
// Blocking. May take a no longer offered agent out of `conversation`.
[[nodiscard]] Result<SettledAgent> settle_chat_agent(const AppState& state, ConversationRecord& conversation,
                                                     const std::optional<std::string>& asked);

// What a post, an edit or a regeneration settles before it writes: the chat's agent
// (`resolve_post_agent`, then the chat keeps its first agent), the worker queue of its
// turns, and the turn's model; then the post's billing check. Blocking: store reads.
//
// Among people the post's agent comes from its preparation instead, and the first agent
// the post is routed to answers the turn when it is another than the chat's.
struct TurnChoice {
  std::optional<std::string> agent;  // the turn's; none: the built-in assistant
  jobs::JobQueue* queue = nullptr;
  std::string model;
  std::optional<std::string> chat_agent;  // the chat's agent as settled, checked again under the lease
};

struct PostRouting {
  PostAgent agent;
  std::optional<std::string> first_turn_agent;
};

[[nodiscard]] Result<TurnChoice> choose_turn(const AppState& state, const Principal& principal,
                                             std::string_view organisation_id, std::string_view workspace_id,
                                             ConversationRecord& conversation,
                                             std::optional<std::string_view> asked_agent,
                                             std::optional<std::string_view> requested_model,
                                             const PostRouting* routing = nullptr);

}  // namespace rux::conversations
