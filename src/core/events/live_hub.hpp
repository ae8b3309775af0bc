// LiveHub: the in-process bus of live hints. Code that changes things publishes "this
// view changed" hints; open live streams (a space's event stream, a person's
// notification stream) subscribe and pass them on to their clients, who refetch.
//
// Two kinds of subject, each with its own list of subscriptions behind its own mutex:
//   space   "rux.live.v1.<organisation_id>.<space_id>"        lists of LiveInvalidation
//   person  "rux.live.v1.<organisation_id>.users.<user_id>"   one text each
//
// A subscription's queue is bounded (kLiveQueueBound messages). A publisher never
// waits: a subscriber too slow to keep within the bound is dropped, its stream ends
// after what it had queued, and its client reconnects and refetches everything, which
// is what it would have to do after missing hints anyway. An unbounded queue would let
// one stalled client grow the process's memory without limit.
//
// A subscription whose receiving end is gone, or that was dropped, is removed from its
// list by the next subscribe or publish of its kind. Nothing is kept for subscribers
// that were not connected when a hint was published.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/enums.hpp"

namespace rux::events {

inline constexpr std::size_t kLiveQueueBound = 256;

// One cached view for the clients of a space to reload. `resource` is the event name
// the space stream sends (entries, file, scan, members, workspace, trash, records,
// channels, apps, and the names publishers send alone, such as runs); the other fields
// are its data and are absent unless the resource carries them (folder_ids is written
// as `parent_ids` on the stream).
struct LiveInvalidation {
  std::string resource{};
  std::optional<std::vector<std::string>> folder_ids{};  // entries: always present, maybe empty
  std::optional<std::string> file_id{};                  // file, scan
  std::optional<std::string> version_id{};               // scan
  std::optional<std::uint64_t> revision{};               // the revision concerned, where one is
  std::optional<ScanStatus> scan_status{};               // scan
  std::optional<std::string> collection_id{};            // records

  friend bool operator==(const LiveInvalidation&, const LiveInvalidation&) = default;
};

// The queue between the hub and one subscriber. Shared by the hub's entry and the
// subscriber's handle.
template <class T>
class LiveQueue {
 public:
  enum class Pulled { Item, Empty, Ended };

  explicit LiveQueue(std::size_t bound = kLiveQueueBound) : bound_(bound) {}

  // Hub side. Appends all of `items` or none: false when the queue is closed, or when
  // they do not fit, which closes it.
  bool push_all(const std::vector<T>& items);
  [[nodiscard]] bool closed() const;

  // Subscriber side. The next item into `out`, or why there is none.
  Pulled pull(T& out);
  // Calls `wake` once (at once when something is there already) when pull() would no
  // longer answer Empty. It runs on the publisher's thread and must be quick.
  void on_ready(std::function<void()> wake);
  // The subscriber is gone.
  void close();

 private:
  const std::size_t bound_;
  mutable std::mutex mu_;
  std::deque<T> items_;
  bool closed_ = false;
  std::function<void()> wake_;
};

// The queue is a template so other hubs can carry their own items (the conversation
// live log); its members are defined here for them.
template <class T>
bool LiveQueue<T>::push_all(const std::vector<T>& items) {
  std::function<void()> wake;
  {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    if (items.empty()) return true;
    if (items_.size() + items.size() > bound_) {
      closed_ = true;  // too slow: dropped; what it queued is still read, then it ends
    } else {
      items_.insert(items_.end(), items.begin(), items.end());
    }
    wake = std::exchange(wake_, nullptr);
  }
  if (wake) wake();
  std::lock_guard lock(mu_);
  return !closed_;
}

template <class T>
bool LiveQueue<T>::closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

template <class T>
typename LiveQueue<T>::Pulled LiveQueue<T>::pull(T& out) {
  std::lock_guard lock(mu_);
  if (!items_.empty()) {
    out = std::move(items_.front());
    items_.pop_front();
    return Pulled::Item;
  }
  return closed_ ? Pulled::Ended : Pulled::Empty;
}

template <class T>
void LiveQueue<T>::on_ready(std::function<void()> wake) {
  {
    std::lock_guard lock(mu_);
    if (items_.empty() && !closed_) {
      wake_ = std::move(wake);
      return;
    }
  }
  wake();
}

template <class T>
void LiveQueue<T>::close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  items_.clear();
  wake_ = nullptr;
}

// The receiving end of a subscription; dropping it closes the subscription.
template <class T>
class LiveSubscription {
 public:
  explicit LiveSubscription(std::shared_ptr<LiveQueue<T>> queue) : queue_(std::move(queue)) {}
  LiveSubscription(LiveSubscription&&) noexcept = default;
  LiveSubscription& operator=(LiveSubscription&&) noexcept = default;
  ~LiveSubscription() {
    if (queue_) queue_->close();
  }

  typename LiveQueue<T>::Pulled pull(T& out) { return queue_->pull(out); }
  void on_ready(std::function<void()> wake) { queue_->on_ready(std::move(wake)); }

 private:
  std::shared_ptr<LiveQueue<T>> queue_;
};

using SpaceSubscription = LiveSubscription<LiveInvalidation>;
using PersonSubscription = LiveSubscription<std::string>;

[[nodiscard]] std::string space_subject(std::string_view organisation_id, std::string_view space_id);
[[nodiscard]] std::string person_subject(std::string_view organisation_id, std::string_view user_id);

class LiveHub {
 public:
  [[nodiscard]] SpaceSubscription subscribe_space(std::string_view organisation_id, std::string_view space_id);
  [[nodiscard]] PersonSubscription subscribe_user(std::string_view organisation_id, std::string_view user_id);

  // Each item of `items`, in order, to every subscription of the space. An empty space
  // id gives a subject that ends in "." and matches no subscription.
  void publish_space(std::string_view organisation_id, std::string_view space_id,
                     const std::vector<LiveInvalidation>& items);
  // One item named `resource` with no data, as the conversation runs publish `runs`.
  void publish_space_name(std::string_view organisation_id, std::string_view space_id, std::string_view resource);
  void publish_user(std::string_view organisation_id, std::string_view user_id, std::string message);

 private:
  template <class T>
  struct List {
    std::mutex mu;
    std::vector<std::pair<std::string, std::shared_ptr<LiveQueue<T>>>> entries;
  };
  template <class T>
  static LiveSubscription<T> subscribe(List<T>& list, std::string subject);
  template <class T>
  static void publish(List<T>& list, std::string_view subject, const std::vector<T>& items);

  List<LiveInvalidation> spaces_;
  List<std::string> people_;
};

}  // namespace rux::events
