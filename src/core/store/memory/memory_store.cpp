#include "core/store/memory/memory_store.hpp"

#include <chrono>

#include "core/store/memory/effect_tables.hpp"

namespace rux::store::memory {

namespace {

// The machine's steady clock as an instant from an arbitrary start: presence counts
// its 150 seconds on it, so a change of the wall clock neither ends nor prolongs it.
class SteadyClock final : public Clock {
 public:
  [[nodiscard]] Timestamp now() const override {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return Timestamp::from_unix_nanos(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
  }
};

}  // namespace

MemoryStore::MemoryStore(std::shared_ptr<const Clock> utc, std::shared_ptr<const Clock> monotonic)
    : utc_(utc ? std::move(utc) : SystemClock::shared()),
      monotonic_(monotonic ? std::move(monotonic) : std::make_shared<SteadyClock>()) {}

void MemoryStore::commit_effects(MemoryState& state, std::span<const OutboxEvent> events) {
  if (events.empty()) return;
  auto& effects = state.tables<EffectTables>();
  for (const OutboxEvent& event : events) {
    if (event.email) effects.pending_emails.put({event.email->id}, event.email->sealed);
  }
  for (const OutboxEvent& event : events) effects.outbox.push_back(OutboxEntry{event, false});
}

}  // namespace rux::store::memory
