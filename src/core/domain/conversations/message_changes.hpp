// Editing and deleting a message in every version of its conversation at once: the
// current messages and the tails kept for its other branches. Neither starts a turn.
//
//   both:   gate (404 "conversation people not found") -> readable conversation (404)
//           -> may converse in the space -> an active participant (403) -> not in an
//           archived channel (409) -> the conversation's versions
//   edit:   text 1 to 20000 characters (checked first) -> the message among the
//           current ones -> its author's -> not written in Slack or Teams -> not
//           deleted -> in place only where another person wrote after it (else 409
//           `edit_creates_branch`) -> mentions -> quote -> every version rewritten
//   delete: the message in any version -> its author's, or the person an agent's reply
//           acted for -> not written in Slack or Teams -> already deleted: 204, nothing
//           written -> every version rewritten to a tombstone
//
// The model-facing history follows, or the assistant would keep reading what people
// no longer see: the changed message's `api_json` gets the new text (or becomes a
// tombstone), and the compaction summaries the model wrote after it are discarded,
// since a summary may still carry the old text. All rows, version records and the event
// are written in one store write.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.hpp"
#include "base/record_codec.hpp"
#include "base/time.hpp"
#include "core/domain/conversations/versions.hpp"
#include "records/chat_message.hpp"
#include "records/conversation_records.hpp"

namespace rux {
struct AppState;
struct Principal;
struct ConversationPeople;
}  // namespace rux

namespace rux::conversations {

inline constexpr std::string_view kDeletedMessageHistory = "[This message was deleted.]";
inline constexpr std::string_view kDiscardedSummaryText = "[An earlier summary was discarded.]";
inline constexpr std::size_t kMaxMessageTextChars = 20000;

// A deleted message's model-facing history: one message of the kept role (the first
// assistant element's, else the first element's) whose content is the deletion text.
// An empty array, or a chosen element without a text role, comes back unchanged; a
// text that is no JSON array is 500 `internal`.
[[nodiscard]] Result<std::string> tombstone_in_history(std::string_view api_json);

// Removes the compaction blocks of a message created after `cutoff`; a message left
// without content gets the discarded-summary text. Answers whether it changed.
[[nodiscard]] Result<bool> discard_compaction_summaries(StoredMessage& message, Timestamp cutoff);

// A deleted message keeps its id, role, author and time, so its tombstone keeps its
// place; everything it said goes: parts, attachments, file links, mentions, thinking
// and its quote.
void empty_message_content(ChatMessage& message);

struct UpdateChatMessage {
  std::string text;
  QuoteEdit quote = {};
};
constexpr auto describe(codec::Tag<UpdateChatMessage>) {
  using R = UpdateChatMessage;
  using codec::field;
  return codec::record("UpdateChatMessage", field("text", &R::text), field("quote", &R::quote).defaulted())
      .deny_unknown_keys();
}

// The checks both routes and reactions share, in their order: the gate, a readable
// conversation, the space's conversation action, the participants, the archived channel.
struct ChangeContext {
  ConversationRecord conversation;
  std::shared_ptr<const ConversationPeople> people;
  bool joins = false;  // the caller takes no part yet and joins by acting
};
// Who may change: an active participant (edits and deletions), the same under the
// posting refusals (removing a reaction), or also a reader who may join (adding one).
enum class Standing { Participant, Posting, JoinByActing };
// 404 `not_found` "conversation people not found".
[[nodiscard]] Result<void> require_people_gate(const AppState& state);
// Blocking. After the gate: readable, may converse in the space, the caller's standing
// (an API key takes part in the conversation it created), and no archived channel.
[[nodiscard]] Result<ChangeContext> load_change_context(const AppState& state, const Principal& caller,
                                                        std::string_view organisation_id,
                                                        std::string_view workspace_id,
                                                        std::string_view conversation_id, Standing standing);

// Blocking. Answers the edited message as it now reads, its quote's excerpt filled.
[[nodiscard]] Result<ChatMessage> edit_conversation_message(const AppState& state, const Principal& caller,
                                                            std::string_view organisation_id,
                                                            std::string_view workspace_id,
                                                            std::string_view conversation_id,
                                                            std::string_view message_id, const UpdateChatMessage& body);

// Blocking.
[[nodiscard]] Result<void> delete_conversation_message(const AppState& state, const Principal& caller,
                                                       std::string_view organisation_id, std::string_view workspace_id,
                                                       std::string_view conversation_id, std::string_view message_id);

}  // namespace rux::conversations
