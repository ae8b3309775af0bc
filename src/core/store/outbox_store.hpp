// OutboxStore: the domain events every write commits beside its data, waiting for the
// relay. Events are listed per shard, lowest id first, until someone marks them
// published; listing claims nothing, so every reader of a shard sees the same events.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/time.hpp"
#include "core/store/duration.hpp"
#include "core/store/page.hpp"
#include "core/store/store_error.hpp"
#include "proto/outbox_event.hpp"

namespace rux::store {

class OutboxStore {
 public:
  virtual ~OutboxStore() = default;

  // Commits the events as a write commits its effects: the pending e-mail each one
  // carries, then the event itself, in the given order.
  [[nodiscard]] virtual StoreResult<void> append_outbox(std::span<const OutboxEvent> events) = 0;
  // Marks the event published; a back end that expires rows forgets it `retention`
  // later. An unknown id changes nothing and is no error.
  [[nodiscard]] virtual StoreResult<void> mark_outbox_published(std::string_view event_id, Duration retention) = 0;
  // The unpublished events of the shard created strictly before `created_before`,
  // with ids above `after` when given, ascending by id, at most `limit` of them. The
  // next cursor is the last id when the page is full (and `limit` is not zero), even
  // when nothing follows.
  [[nodiscard]] virtual StoreResult<Page<OutboxEvent>> list_unpublished_outbox(std::int32_t shard,
                                                                               Timestamp created_before,
                                                                               std::optional<std::string_view> after,
                                                                               std::uint64_t limit) = 0;
};

}  // namespace rux::store
