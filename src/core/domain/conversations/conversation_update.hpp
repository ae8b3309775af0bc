// updateConversation: a conversation's own settings. Which ones depend on the release
// gate for conversations with people:
//
//   gate closed -> only the owner's rename and pin; `last_read`, `visibility`,
//                  `channel_id`, `status` or `assignee` are refused (422), `instruction`
//                  and `notify` pass unread
//   gate open   -> every member: title, pin (the conversation's for its owner, the
//                  caller's own record for everyone), a move into a channel (never
//                  back), status, assignee (an agent assignee is asked to act, with the
//                  instruction), the caller's read position and notification level
//
// Every check runs before the first write; the writes themselves are not one
// transaction (participant record, notifications read, the conversation with its
// events, notices, the agent's message), and a later failure leaves the earlier ones.
// A `last_read` alone from a reader who takes no part only clears their notifications.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.hpp"
#include "base/record_codec.hpp"
#include "core/domain/conversations/views.hpp"
#include "records/conversation_records.hpp"
#include "records/enums.hpp"

namespace rux {
struct AppState;
struct Principal;
}  // namespace rux

namespace rux::conversations {

inline constexpr std::size_t kMaxTitleChars = 200;
inline constexpr std::size_t kMaxInstructionChars = 20000;

// Every member optional; null counts as not given.
struct UpdateConversation {
  std::optional<std::string> title;
  std::optional<bool> pinned;
  std::optional<ConversationVisibility> visibility;
  std::optional<std::string> channel_id;
  std::optional<ConversationStatus> status;
  std::optional<std::string> assignee;
  std::optional<std::uint64_t> last_read;
  std::optional<std::string> instruction;
  std::optional<NotifyLevel> notify;
};
constexpr auto describe(codec::Tag<UpdateConversation>) {
  using R = UpdateConversation;
  using codec::field;
  return codec::record("UpdateConversation", field("title", &R::title).defaulted(),
                       field("pinned", &R::pinned).defaulted(), field("visibility", &R::visibility).defaulted(),
                       field("channel_id", &R::channel_id).defaulted(), field("status", &R::status).defaulted(),
                       field("assignee", &R::assignee).defaulted(), field("last_read", &R::last_read).defaulted(),
                       field("instruction", &R::instruction).defaulted(), field("notify", &R::notify).defaulted())
      .deny_unknown_keys();
}

// The move step's decision over the stored visibility and channel and the body's two
// members: no move, the move into the space, or into the channel `target`.
struct MoveDecision {
  enum class Kind { None, IntoSpace, IntoChannel } kind = Kind::None;
  std::string target;  // IntoChannel
  friend bool operator==(const MoveDecision&, const MoveDecision&) = default;
};
// `default_channel` is the space's default channel when channels are available to the
// organisation, else none (a `workspace` visibility then moves into the space).
[[nodiscard]] Result<MoveDecision> decide_move(const ConversationRecord& conversation,
                                               std::optional<ConversationVisibility> visibility,
                                               const std::optional<std::string>& channel_id,
                                               const std::optional<std::string>& default_channel);

// Blocking. Answers the conversation as the caller's list shows it.
[[nodiscard]] Result<ConversationView> update_conversation(const AppState& state, const Principal& caller,
                                                           std::string_view organisation_id,
                                                           std::string_view workspace_id,
                                                           std::string_view conversation_id,
                                                           const UpdateConversation& body);

}  // namespace rux::conversations
