#include "base/timer_queue.hpp"

#include <algorithm>

#include "base/sleeper.hpp"

namespace rux {

namespace {

constexpr std::size_t kSlots = 1024;  // kSlots × kTick: a deadline further out waits a round or more
using Ticks = std::int64_t;

Ticks tick_of(TimerQueue::Deadline when) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() /
         TimerQueue::kTick.count();
}

std::atomic<std::uint64_t> g_next_serial{1};

}  // namespace

struct TimerQueue::Node {
  Deadline when{};
  std::uint64_t generation = 0;  // changes whenever the node leaves a slot
  std::function<void()> task;
  Node* prev = nullptr;
  Node* next = nullptr;
  Wheel* wheel = nullptr;
  std::size_t slot = 0;
  bool linked = false;
};

// One thread's timers. Nodes are never freed before the queue: an Id keeps pointing at
// a node, whose generation tells whether it is still the task the Id names.
struct TimerQueue::Wheel {
  std::mutex mu;
  std::vector<Node*> slots = std::vector<Node*>(kSlots, nullptr);  // heads of doubly linked lists
  std::vector<std::unique_ptr<Node>> owned;
  Node* free = nullptr;  // linked through `next`
  Ticks turned_to = 0;   // slots up to this tick have been looked at

  Node* take_node() {
    if (free) {
      Node* n = free;
      free = n->next;
      return n;
    }
    owned.push_back(std::make_unique<Node>());
    owned.back()->wheel = this;
    return owned.back().get();
  }
  void link(Node* n) {
    // A deadline in a tick already turned past goes into the next slot to be looked at.
    n->slot = static_cast<std::size_t>(std::max(tick_of(n->when), turned_to)) % kSlots;
    Node*& head = slots[n->slot];
    n->prev = nullptr;
    n->next = head;
    if (head) head->prev = n;
    head = n;
    n->linked = true;
  }
  // Takes the node out of its slot and onto the free list; its task is handed back.
  std::function<void()> release(Node* n) {
    Node*& head = slots[n->slot];
    if (n->prev) n->prev->next = n->next;
    else head = n->next;
    if (n->next) n->next->prev = n->prev;
    n->linked = false;
    ++n->generation;
    auto task = std::move(n->task);
    n->task = nullptr;
    n->next = free;
    free = n;
    return task;
  }
};

TimerQueue::TimerQueue() : TimerQueue(nullptr) {}

TimerQueue::TimerQueue(std::shared_ptr<const Sleeper> time)
    : time_(std::move(time)), serial_(g_next_serial++), thread_([this] { run(); }) {}

TimerQueue::Deadline TimerQueue::now() const {
  return time_ ? time_->now() : std::chrono::steady_clock::now();
}

TimerQueue::~TimerQueue() { stop(); }

TimerQueue::Wheel& TimerQueue::wheel_of_this_thread() {
  // One cached wheel per thread: a process has one queue, tests make a few in turn.
  struct Cache {
    std::uint64_t serial = 0;
    Wheel* wheel = nullptr;
  };
  thread_local Cache cache;
  if (cache.serial == serial_) return *cache.wheel;
  std::lock_guard lock(mu_);
  wheels_.push_back(std::make_unique<Wheel>());
  wheels_.back()->turned_to = tick_of(now());
  cache = {serial_, wheels_.back().get()};
  return *cache.wheel;
}

TimerQueue::Id TimerQueue::schedule_after(std::chrono::nanoseconds delay, std::function<void()> task) {
  if (stopping_.load(std::memory_order_acquire)) return {};
  const Deadline when = now() + delay;
  Wheel& wheel = wheel_of_this_thread();
  Id id;
  {
    std::lock_guard lock(wheel.mu);
    Node* n = wheel.take_node();
    n->when = when;
    n->task = std::move(task);
    wheel.link(n);
    id = {n, n->generation};
  }
  // The timer thread sleeps without a deadline only after nothing has waited for a
  // while; then it needs a wake-up. Both sides use sequentially consistent order: either
  // this sees it asleep, or it sees this task.
  waiting_.fetch_add(1);
  if (sleeping_.load()) {
    std::lock_guard lock(mu_);
    changed_.notify_one();
  }
  return id;
}

bool TimerQueue::cancel(Id id) {
  if (!id.node) return false;
  Wheel& wheel = *id.node->wheel;
  std::function<void()> dropped;  // destroyed outside the lock: it may own anything
  {
    std::lock_guard lock(wheel.mu);
    if (!id.node->linked || id.node->generation != id.generation) return false;
    dropped = wheel.release(id.node);
  }
  waiting_.fetch_sub(1, std::memory_order_acq_rel);
  return true;
}

void TimerQueue::stop() {
  {
    std::lock_guard lock(mu_);
    if (stopping_.exchange(true)) return;
  }
  changed_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  if (thread_.joinable()) thread_.detach();
  std::vector<std::function<void()>> dropped;
  std::lock_guard lock(mu_);
  for (auto& wheel : wheels_) {
    std::lock_guard wheel_lock(wheel->mu);
    for (Node* head : wheel->slots) {
      for (Node* n = head; n;) {
        Node* next = n->next;
        dropped.push_back(wheel->release(n));
        n = next;
      }
    }
  }
  waiting_ = 0;
}

void TimerQueue::run() {
  struct Due {
    Deadline when;
    std::function<void()> task;
  };
  std::vector<Due> due;
  std::vector<Wheel*> wheels;
  int quiet_turns = 0;
  while (!stopping_.load(std::memory_order_acquire)) {
    {
      std::unique_lock lock(mu_);
      // Between requests under load nothing may wait for a moment: keep turning a
      // little while before sleeping until woken, so that is not a wake-up per request.
      if (waiting_.load() == 0 && ++quiet_turns > 50) {
        sleeping_.store(true);
        changed_.wait(lock, [&] { return stopping_.load() || waiting_.load() != 0; });
        sleeping_.store(false);
        quiet_turns = 0;
        continue;
      }
      if (waiting_.load() != 0) quiet_turns = 0;
      wheels.clear();
      for (auto& w : wheels_) wheels.push_back(w.get());
    }
    const Deadline now = this->now();
    const Ticks now_tick = tick_of(now);
    for (Wheel* wheel : wheels) {
      std::lock_guard lock(wheel->mu);
      // The slots passed since the last turn, each at most once: after kSlots ticks
      // every slot has been seen.
      const Ticks from = std::max(wheel->turned_to, now_tick - static_cast<Ticks>(kSlots) + 1);
      for (Ticks t = from; t <= now_tick; ++t) {
        for (Node* n = wheel->slots[static_cast<std::size_t>(t) % kSlots]; n;) {
          Node* next = n->next;
          if (n->when <= now) {
            const Deadline when = n->when;
            due.push_back({when, wheel->release(n)});
          }
          n = next;
        }
      }
      // The current tick may still gain nodes due later within it: look again next time.
      wheel->turned_to = now_tick;
    }
    if (!due.empty()) {
      waiting_.fetch_sub(due.size(), std::memory_order_acq_rel);
      std::stable_sort(due.begin(), due.end(), [](const Due& a, const Due& b) { return a.when < b.when; });
      for (auto& d : due) {
        if (stopping_.load(std::memory_order_acquire)) break;
        d.task();
        d.task = nullptr;
      }
      due.clear();
    }
    std::unique_lock lock(mu_);
    changed_.wait_until(lock, std::chrono::steady_clock::now() + kTick, [&] { return stopping_.load(); });
  }
}

}  // namespace rux
