// ProcessedEventStore: which events each consumer has handled, so that an event
// delivered twice is handled once.
#pragma once

#include <string_view>

#include "core/store/duration.hpp"
#include "core/store/store_error.hpp"

namespace rux::store {

class ProcessedEventStore {
 public:
  virtual ~ProcessedEventStore() = default;

  // Whether the consumer has marked the event (and, where marks expire, the mark has
  // not expired).
  [[nodiscard]] virtual StoreResult<bool> is_event_processed(std::string_view consumer,
                                                             std::string_view event_id) = 0;
  // Marking again is no error; a back end that expires marks keeps this one for
  // `retention` from now.
  [[nodiscard]] virtual StoreResult<void> mark_event_processed(std::string_view consumer, std::string_view event_id,
                                                               Duration retention) = 0;
};

}  // namespace rux::store
