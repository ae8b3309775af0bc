// Broadcast: a bounded channel whose every receiver sees every value sent after it
// subscribed, as long as it keeps up.
//
// The channel keeps the last `capacity` values in a ring. A receiver that falls more
// than that behind learns how many values it missed (`lagged`) and goes on with the
// oldest value still kept; the sender never waits for anybody. With no receiver a sent
// value is dropped. Closing ends every receiver once it has read what is kept.
// Receiving blocks the calling thread; a stop token ends the wait.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <stop_token>
#include <variant>

namespace rux::jobs {

struct Lagged {
  std::uint64_t missed = 0;
};
struct Closed {};
struct Stopped {};

template <class T>
class Broadcast {
  struct State {
    std::mutex mu;
    std::condition_variable_any changed;
    std::deque<T> ring;
    std::uint64_t first_seq = 0;  // position of ring.front()
    std::size_t capacity = 1;
    std::size_t receivers = 0;
    bool closed = false;
  };

 public:
  using Received = std::variant<T, Lagged, Closed, Stopped>;

  explicit Broadcast(std::size_t capacity) : state_(std::make_shared<State>()) {
    state_->capacity = capacity == 0 ? 1 : capacity;
  }

  class Receiver {
   public:
    Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)), next_(other.next_) {}
    Receiver& operator=(Receiver&&) = delete;
    ~Receiver() {
      if (!state_) return;
      std::lock_guard lock(state_->mu);
      --state_->receivers;
    }

    // Blocking: the next value, how many were missed, the end of the channel, or the
    // stop of `stop`.
    Received receive(std::stop_token stop = {}) {
      State& s = *state_;
      std::unique_lock lock(s.mu);
      const bool ready = s.changed.wait(lock, stop, [&] { return next_ < end() || s.closed; });
      if (next_ < s.first_seq) {
        const std::uint64_t missed = s.first_seq - next_;
        next_ = s.first_seq;
        return Lagged{missed};
      }
      if (next_ < end()) return T(s.ring[static_cast<std::size_t>(next_++ - s.first_seq)]);
      if (!ready) return Stopped{};
      return Closed{};
    }

   private:
    friend class Broadcast;
    Receiver(std::shared_ptr<State> state, std::uint64_t next) : state_(std::move(state)), next_(next) {}
    std::uint64_t end() const { return state_->first_seq + state_->ring.size(); }
    std::shared_ptr<State> state_;
    std::uint64_t next_;
  };

  // A receiver of every value sent from now on.
  [[nodiscard]] Receiver subscribe() {
    std::lock_guard lock(state_->mu);
    ++state_->receivers;
    return Receiver(state_, state_->first_seq + state_->ring.size());
  }

  void send(T value) {
    State& s = *state_;
    {
      std::lock_guard lock(s.mu);
      if (s.closed || s.receivers == 0) return;
      s.ring.push_back(std::move(value));
      if (s.ring.size() > s.capacity) {
        s.ring.pop_front();
        ++s.first_seq;
      }
    }
    s.changed.notify_all();
  }

  void close() {
    {
      std::lock_guard lock(state_->mu);
      state_->closed = true;
    }
    state_->changed.notify_all();
  }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace rux::jobs
