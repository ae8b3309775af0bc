// ChannelStore: a space's channels, their members, and the index of the conversations
// (channel threads) filed under each channel, newest activity first.
//
// Channel names are unique within a space by their name key (`name_key`: NFC, then the
// full Unicode lower case); a taken id or name is an answer of create_channel and
// update_channel, never an error, and such a write commits nothing, its effects
// included. A channel's name claim moves with the stored channel: an update frees the
// name the stored channel held, and only while that claim is the channel's own.
//
// The thread index holds one entry per conversation: the channel it is filed under and
// its latest activity, floored to whole milliseconds as the activity cursor is, and
// moved forward at most once per `min_interval`.
//
// The 13 operations are declared in their fixed slot order; every back end keeps it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/time.hpp"
#include "core/store/conversation_people_store.hpp"
#include "core/store/duration.hpp"
#include "core/store/page.hpp"
#include "core/store/store_error.hpp"
#include "proto/outbox_event.hpp"
#include "records/channel_records.hpp"

namespace rux::store {

// The answer of create_channel.
struct ChannelCreated {
  friend bool operator==(const ChannelCreated&, const ChannelCreated&) = default;
};
// Another channel of the space holds the name key; nothing was written.
struct ChannelNameTaken {
  std::string channel_id;  // the holder
  friend bool operator==(const ChannelNameTaken&, const ChannelNameTaken&) = default;
};
// A channel with this id exists in the organisation; nothing was written.
struct ChannelAlreadyExists {
  friend bool operator==(const ChannelAlreadyExists&, const ChannelAlreadyExists&) = default;
};
using CreateChannelOutcome = std::variant<ChannelCreated, ChannelNameTaken, ChannelAlreadyExists>;

class ChannelStore {
 public:
  virtual ~ChannelStore() = default;

  // 0. The id is looked at before the name: an existing id answers AlreadyExists
  // whatever the name. The members are filed under the new channel.
  [[nodiscard]] virtual StoreResult<CreateChannelOutcome> create_channel(const ChannelRecord& channel,
                                                                         std::span<const ChannelMemberRecord> members,
                                                                         std::span<const OutboxEvent> effects) = 0;
  // 1.
  [[nodiscard]] virtual StoreResult<std::optional<ChannelRecord>> get_channel(std::string_view organisation_id,
                                                                              std::string_view channel_id) = 0;
  // 2. By channel id.
  [[nodiscard]] virtual StoreResult<std::vector<ChannelRecord>> list_channels(std::string_view organisation_id,
                                                                              std::string_view workspace_id) = 0;
  // 3. Rewrites the channel (inserts it when missing). None when written; otherwise the
  // id of the other channel of the space that holds the new name, with nothing written.
  [[nodiscard]] virtual StoreResult<std::optional<std::string>> update_channel(
      const ChannelRecord& channel, std::span<const OutboxEvent> effects) = 0;
  // 4. The channel, its members and its thread index; the conversations stay.
  [[nodiscard]] virtual StoreResult<void> delete_channel(const ChannelRecord& channel,
                                                         std::span<const OutboxEvent> effects) = 0;
  // 5. By user id.
  [[nodiscard]] virtual StoreResult<std::vector<ChannelMemberRecord>> list_channel_members(
      std::string_view organisation_id, std::string_view channel_id) = 0;
  // 6.
  [[nodiscard]] virtual StoreResult<std::optional<ChannelMemberRecord>> get_channel_member(
      std::string_view organisation_id, std::string_view channel_id, std::string_view user_id) = 0;
  // 7. Adds or replaces each member; the channel need not exist.
  [[nodiscard]] virtual StoreResult<void> put_channel_members(std::span<const ChannelMemberRecord> members,
                                                              std::span<const OutboxEvent> effects) = 0;
  // 8. The effects commit also when there was no such member.
  [[nodiscard]] virtual StoreResult<void> remove_channel_member(const ChannelMemberRecord& member,
                                                                std::span<const OutboxEvent> effects) = 0;
  // 9. The ids of the person's channels in the space, ascending.
  [[nodiscard]] virtual StoreResult<std::vector<std::string>> list_user_channels(std::string_view organisation_id,
                                                                                 std::string_view workspace_id,
                                                                                 std::string_view user_id) = 0;
  // 10. Files the conversation under the channel at `last_message_at`. An entry under
  // another channel moves here at once, whatever its time; one under this channel moves
  // only forward, and only by `min_interval` or more. `workspace_id` is the caller's
  // space; the index does not keep it.
  [[nodiscard]] virtual StoreResult<void> link_conversation(std::string_view organisation_id,
                                                            std::string_view workspace_id,
                                                            std::string_view channel_id,
                                                            std::string_view conversation_id,
                                                            Timestamp last_message_at, Duration min_interval) = 0;
  // 11. The conversation's entry, whichever channel it is filed under.
  [[nodiscard]] virtual StoreResult<void> unlink_conversation(std::string_view organisation_id,
                                                              std::string_view channel_id,
                                                              std::string_view conversation_id) = 0;
  // 12. Newest activity first, then conversation id descending; the activity cursor.
  [[nodiscard]] virtual StoreResult<Page<ConversationActivity>> list_channel_conversations(
      std::string_view organisation_id, std::string_view channel_id, const PageRequest& page) = 0;
};

}  // namespace rux::store
