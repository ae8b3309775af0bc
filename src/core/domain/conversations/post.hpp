// Posting a message: after a message was appended to a conversation, everything derived
// from it follows in one routine that every posting path shares (a person's message, an
// ask, a flow's post step):
//
//   1. message_count raised to seq + 1 at least, updated_at now
//   2. the stored record read afresh and adopted (gone: stop, success)
//   3. reply statistics advanced by the message, or recounted
//   4. the notification decision
//   5. a conversation without a creator claims one, and its visibility is written out
//   6. last_message_at moved forward
//   7. the record written with its `conversation.message_posted` event, whose id is
//      derived from the message, so posting the same message again records no second one
//   8. the participants: the author index, then either the first save of the people
//      (creator just claimed) or archive marks, read positions and activity times
//
// Failures end the sequence; what was written stays (the record and its event after 7).
#pragma once

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <optional>
#include <string>

#include "base/app_error.hpp"
#include "core/domain/conversations/participants.hpp"
#include "proto/outbox_event.hpp"
#include "records/chat_message.hpp"
#include "records/conversation_records.hpp"

namespace rux {

struct AppState;
struct ConversationEventScope;

// What a conversation's events carry of it: its id, organisation, space and channel.
[[nodiscard]] ConversationEventScope conversation_event_scope(const ConversationRecord& conversation);

struct PostOutcome {
  bool stored = false;  // false: the conversation was gone, nothing was written
  bool notify = false;  // whether the post notifies the conversation's people
};

// Blocking. `conversation` is brought up to date in place.
[[nodiscard]] Result<PostOutcome> post_message(const AppState& state, ConversationRecord& conversation,
                                               const ChatMessage& message, std::int64_t seq);

// A post notifies people when it is a person's or the assistant's message in a space;
// system notices and conversations outside a space notify nobody.
[[nodiscard]] bool should_notify_post(const ConversationRecord& conversation, const ChatMessage& message);

// Takes the stored record's pin, title and (once it has a creator) people fields; the
// counters and last activity only grow.
void adopt_stored_conversation(ConversationRecord& conversation, const ConversationRecord& stored);

// When `created_by` is unset: the service identity that posts into its own conversation,
// else the conversation's user; status `open` when unset; the visibility in its canonical
// text. True when it set the creator.
[[nodiscard]] bool claim_conversation_creator(ConversationRecord& conversation, const ChatMessage& message);

[[nodiscard]] OutboxEvent message_posted_event(const AppState& state, const ConversationRecord& conversation,
                                               const ChatMessage& message);

// Blocking. Nothing for a conversation outside a space.
[[nodiscard]] Result<void> update_participants_on_post(const AppState& state, const ConversationRecord& conversation,
                                                       const ChatMessage& message, bool creator_claimed);

// Blocking. Appends `message` with its model-facing form (`api_json`, the JSON text of an
// array of model messages) at the seq the conversation's record gives as next and posts
// it. Another writer taking that seq first sends it after a pause to the seq after the
// newest stored message: 20 such retries, then 409 `chat_busy`. The pauses go through the
// state's sleeper and end early when `stop` is asked. Answers the seq.
[[nodiscard]] Result<std::int64_t> store_chat_message(const AppState& state, ConversationRecord& conversation,
                                                      const ChatMessage& message, const std::string& api_json,
                                                      std::stop_token stop = {});

// The pause before store retry `n` (1 to 20): 40, 80, 160, 320, 640, 1280, then 2000 ms,
// plus a random 0 to 19 ms that spreads writers who collided.
[[nodiscard]] std::chrono::milliseconds store_retry_pause(const AppState& state, int n);

// Blocking. Brings the conversation back out of the archive of the people the message
// concerns: everyone for a person's message; for an assistant reply, the person it
// acts for in a reply and the people it mentions.
[[nodiscard]] Result<void> update_archive_state_on_post(const AppState& state, const ConversationRecord& conversation,
                                                        const ChatMessage& message,
                                                        const std::vector<ParticipantRecord>& participants);

}  // namespace rux
