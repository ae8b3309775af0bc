// ChannelStore: a space's channels, their members, and the index of the conversations
// (channel threads) filed under each channel, newest activity first.
//
// Only the operations that conversation people read and write are declared so far: one
// channel, a channel's members, and filing a thread under its channel. The others
// (creating, listing, renaming and deleting channels, changing members, the thread
// list) join when the channel back ends are built; no back end serves this interface
// yet, so `Stores::channels` stays null outside tests.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "base/time.hpp"
#include "core/store/duration.hpp"
#include "core/store/store_error.hpp"
#include "records/channel_records.hpp"

namespace rux::store {

class ChannelStore {
 public:
  virtual ~ChannelStore() = default;

  [[nodiscard]] virtual StoreResult<std::optional<ChannelRecord>> get_channel(std::string_view organisation_id,
                                                                              std::string_view channel_id) = 0;
  // Every member of the channel.
  [[nodiscard]] virtual StoreResult<std::vector<ChannelMemberRecord>> list_channel_members(
      std::string_view organisation_id, std::string_view channel_id) = 0;
  // Files the conversation under the channel at `last_message_at`; a stored link moves
  // only when its time is older than that by `min_interval` or more.
  [[nodiscard]] virtual StoreResult<void> link_conversation(std::string_view organisation_id,
                                                            std::string_view workspace_id,
                                                            std::string_view channel_id,
                                                            std::string_view conversation_id,
                                                            Timestamp last_message_at, Duration min_interval) = 0;
};

}  // namespace rux::store
