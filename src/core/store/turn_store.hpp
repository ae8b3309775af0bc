// TurnStore: each conversation's latest agent turn, and per channel the turns of its
// threads that are queued or running. The three writes of a turn (queued, running,
// final) may arrive in any order: a stored entry is replaced only by a write whose
// turn_order_key (turn_order.hpp) is at least its own, so each table ends with the
// furthest status of the newest turn. A finished turn leaves a marker in the channel
// table that keeps a late queued or running write of it out of the channel's list.
// Nothing is removed and nothing expires.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/store/store_error.hpp"
#include "records/turn_record.hpp"

namespace rux::store {

class TurnStore {
 public:
  virtual ~TurnStore() = default;

  [[nodiscard]] virtual StoreResult<void> put_turn(const TurnRecord& record) = 0;
  // The conversation's latest turn, in whatever status.
  [[nodiscard]] virtual StoreResult<std::optional<TurnRecord>> get_turn(std::string_view organisation_id,
                                                                        std::string_view conversation_id) = 0;
  // The channel's turns that are queued or running, by conversation id.
  [[nodiscard]] virtual StoreResult<std::vector<TurnRecord>> list_channel_turns(std::string_view organisation_id,
                                                                                std::string_view channel_id) = 0;
};

}  // namespace rux::store
