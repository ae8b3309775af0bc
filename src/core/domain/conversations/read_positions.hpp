// Read positions and notifications read on post: the author of a message has read the
// conversation up to it, and the author's notifications about this conversation that
// the post shows they have seen are marked read. A system notice (someone joined, a
// title changed) keeps people who had read everything read. Nothing here creates a
// notification.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/app_error.hpp"
#include "core/domain/conversations/participants.hpp"
#include "records/chat_message.hpp"
#include "records/conversation_records.hpp"
#include "records/people_records.hpp"

namespace rux {

struct AppState;

// At most this many of the author's newest notifications are looked at per post.
inline constexpr std::uint32_t kReadOnPostNotificationPage = 200;

// Unread, of this conversation, and neither an ask nor an approval.
[[nodiscard]] std::vector<NotificationRecord> unread_conversation_notifications(
    std::vector<NotificationRecord> notifications, std::string_view conversation_id);

// Message id -> its index (sequence number).
[[nodiscard]] std::map<std::string, std::int64_t, std::less<>> message_positions(
    const std::vector<StoredMessage>& messages);

// What becomes of a notification whose place in the conversation is unknown (it names
// no message, or its message is no longer among the current ones): a post covers it,
// a read position set by hand leaves it alone.
enum class UnplacedNotifications { Read, Left };

// The kept notifications that a read position at `message_index` covers, each with
// `read_at` = now.
[[nodiscard]] std::vector<NotificationRecord> notifications_now_read(
    const std::vector<NotificationRecord>& kept, const std::map<std::string, std::int64_t, std::less<>>& positions,
    std::int64_t message_index, Timestamp now, UnplacedNotifications unplaced = UnplacedNotifications::Read);

// Blocking. Marks read the person's unread notifications of the conversation (of their
// newest 200, asks and approvals never) that a read position at `index` covers, with one
// `notification.read` event on the last write; nothing written when none is covered.
[[nodiscard]] Result<void> mark_notifications_read(const AppState& state, const ConversationRecord& conversation,
                                                   std::string_view user_id, std::int64_t index,
                                                   UnplacedNotifications unplaced);

// Blocking. `conversation` is the record after the post (its `message_count` names the
// posted message's index). Nothing when the people were synthesized.
[[nodiscard]] Result<void> mark_read_on_post(const AppState& state, const ConversationRecord& conversation,
                                             const ChatMessage& message, const ConversationPeople& people);

}  // namespace rux
