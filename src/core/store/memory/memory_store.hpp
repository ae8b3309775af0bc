// MemoryStore: the in-memory back end. One MemoryState behind one mutex, and the frame
// every operation of every in-memory store interface follows:
//
//   read:  lock -> copy out of the tables -> unlock -> answer
//   write: lock -> change the tables -> commit_effects(events) if the write took
//          effect -> unlock -> answer
//
// Nothing inside the lock waits, does I/O or calls back into the caller; reads answer
// copies, so no caller holds a reference into the state. The mutex is not recursive and
// no operation calls another store operation, so it is never taken twice. A write that
// is refused (a conflict, a failed compare, a missing record) commits none of its
// events: its outbox events and pending e-mails appear exactly when its data does.
//
// The store reads time from two injected clocks: UTC for expiries of leases, flows and
// registrations, and a monotonic one for presence. Tests hand in manual clocks.
#pragma once

#include <memory>
#include <mutex>
#include <span>
#include <type_traits>
#include <utility>

#include "base/time.hpp"
#include "core/store/memory/memory_state.hpp"
#include "core/store/store_error.hpp"
#include "proto/outbox_event.hpp"

namespace rux::store::memory {

template <class T>
struct IsStoreResult : std::false_type {};
template <class T>
struct IsStoreResult<StoreResult<T>> : std::true_type {};

class MemoryStore {
 public:
  // `monotonic` counts from an arbitrary start; by default the machine's steady clock.
  explicit MemoryStore(std::shared_ptr<const Clock> utc = SystemClock::shared(),
                       std::shared_ptr<const Clock> monotonic = nullptr);
  MemoryStore(const MemoryStore&) = delete;
  MemoryStore& operator=(const MemoryStore&) = delete;

  [[nodiscard]] Timestamp now() const { return utc_->now(); }
  [[nodiscard]] Timestamp monotonic_now() const { return monotonic_->now(); }

  // One critical section: `body(state)` and its answer. For reads and for writes that
  // record no events.
  template <class F>
  auto run(F&& body) -> std::invoke_result_t<F, MemoryState&> {
    std::lock_guard lock(mu_);
    return std::forward<F>(body)(state_);
  }

  // One critical section of a write that records `events`: they are committed when
  // `body` takes effect, that is when it answers a value (not an error) and, for a
  // boolean answer, true.
  template <class F>
  auto write(std::span<const OutboxEvent> events, F&& body) -> std::invoke_result_t<F, MemoryState&> {
    std::lock_guard lock(mu_);
    auto answer = std::forward<F>(body)(state_);
    if (took_effect(answer)) commit_effects(state_, events);
    return answer;
  }

  // Puts each event's pending e-mail into the pending e-mails (a later e-mail of the same
  // id replaces an earlier one), then appends the events to the outbox unpublished, in
  // order. Takes the state, so only an operation holding the lock can call it.
  static void commit_effects(MemoryState& state, std::span<const OutboxEvent> events);

 private:
  template <class R>
  static bool took_effect(const R& answer) {
    if constexpr (IsStoreResult<R>::value) {
      if (!answer) return false;
      if constexpr (std::is_same_v<R, StoreResult<bool>>) return *answer;
      return true;
    } else if constexpr (std::is_same_v<R, bool>) {
      return answer;
    } else {
      return true;
    }
  }

  std::mutex mu_;
  MemoryState state_;
  std::shared_ptr<const Clock> utc_;
  std::shared_ptr<const Clock> monotonic_;
};

}  // namespace rux::store::memory
