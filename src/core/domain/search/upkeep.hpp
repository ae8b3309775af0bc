// Keeping the full-text index in step with committed changes, in the event relay's
// chain after the scan step: the files whose served version an event may have changed
// get their text extracted at once (when it is not stored yet), then the event's index
// task runs and is committed. A failure asks the relay to offer the event again and
// marks the index stale, so the next start rebuilds it whatever the relay decides.
#pragma once

#include <memory>

#include "core/events/outbox_consumer.hpp"

namespace rux {
struct AppState;
}

namespace rux::fulltext {

class SearchIndexConsumer final : public events::OutboxConsumer {
 public:
  explicit SearchIndexConsumer(std::shared_ptr<const AppState> state) : state_(std::move(state)) {}
  [[nodiscard]] std::string_view name() const override { return "search index"; }
  [[nodiscard]] std::expected<void, std::string> consume(const OutboxEvent& event) override;
  [[nodiscard]] int max_retries() const override { return 2; }

 private:
  std::shared_ptr<const AppState> state_;
};

}  // namespace rux::fulltext
