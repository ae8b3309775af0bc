// The bounded queue between a turn and its event pump. The turn sends; a full queue makes
// it wait, so a slow log slows the turn instead of losing events. The sending side is
// closed once (close_sending) when the turn is over; the pump then drains what is left and
// sees the end. A pump that stops reading closes the receiving side, and later sends
// are dropped (answer false) rather than blocking the turn for ever.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include "core/domain/conversations/run_events.hpp"

namespace rux::turn {

inline constexpr std::size_t kRunEventCapacity = 256;

class RunEventChannel {
 public:
  explicit RunEventChannel(std::size_t capacity = kRunEventCapacity) : capacity_(capacity) {}

  // Blocking while the queue is full. False when the receiving side is gone or the
  // sending side was closed: the event is dropped.
  bool send(AgentStreamEvent event) {
    std::unique_lock lock(mu_);
    room_.wait(lock, [&] { return items_.size() < capacity_ || receiver_closed_ || sender_closed_; });
    if (receiver_closed_ || sender_closed_) return false;
    items_.push_back(std::move(event));
    ready_.notify_one();
    return true;
  }
  void close_sending() {
    std::lock_guard lock(mu_);
    sender_closed_ = true;
    ready_.notify_all();
    room_.notify_all();
  }
  // Blocking. The next event; none once the sending side is closed and the queue empty.
  std::optional<AgentStreamEvent> receive() {
    std::unique_lock lock(mu_);
    ready_.wait(lock, [&] { return !items_.empty() || sender_closed_; });
    if (items_.empty()) return std::nullopt;
    AgentStreamEvent event = std::move(items_.front());
    items_.pop_front();
    room_.notify_one();
    return event;
  }
  void close_receiving() {
    std::lock_guard lock(mu_);
    receiver_closed_ = true;
    items_.clear();
    room_.notify_all();
  }

 private:
  std::size_t capacity_;
  std::mutex mu_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<AgentStreamEvent> items_;
  bool sender_closed_ = false;
  bool receiver_closed_ = false;
};

}  // namespace rux::turn
