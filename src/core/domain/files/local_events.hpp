// The desktop's handler of committed events, first in the event relay's chain: where no
// malware scanner runs, each newly stored file version is recorded clean by the engine
// "local (not scanned)" once the write that stored it has committed. Versions put back
// by a restore keep the verdict they had. Handling an event again does nothing more:
// a version that is no longer `scanning` is left alone.
#pragma once

#include <memory>

#include "core/events/outbox_consumer.hpp"

namespace rux {

struct AppState;

class LocalEventHandler final : public events::OutboxConsumer {
 public:
  explicit LocalEventHandler(std::shared_ptr<const AppState> state) : state_(std::move(state)) {}
  [[nodiscard]] std::string_view name() const override { return "local events"; }
  [[nodiscard]] std::expected<void, std::string> consume(const OutboxEvent& event) override;
  [[nodiscard]] int max_retries() const override { return 2; }

 private:
  std::shared_ptr<const AppState> state_;
};

}  // namespace rux
