#include "core/jobs/memory_job_transport.hpp"

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/jobs/broadcast.hpp"
#include "core/jobs/steady_after.hpp"

namespace rux::jobs {

namespace {

using TimePoint = std::chrono::steady_clock::time_point;
constexpr std::chrono::milliseconds kLookEvery{50};

TransportError down() { return TransportError{"transport is down"}; }

struct Queue {
  std::deque<std::pair<std::uint64_t, JobNotice>> entries;
  std::unordered_set<std::string> guarded;  // job ids queued, in flight or returning
};

// A notice keeps its delivery id through every return, so each hand-out also gets a
// lease number of its own: only the delivery holding the current lease may settle it.
// Without it, a worker whose lease ran out would, by acknowledging late, free the
// job while another worker runs it.
struct InFlight {
  Queue* queue;
  JobNotice notice;
  TimePoint deadline;
  std::uint64_t lease = 0;
};

struct Returning {
  Queue* queue;
  std::uint64_t delivery_id;
  JobNotice notice;
};

bool is_final_status_event(std::string_view name, const boost::json::value& data) {
  if (name != "job.status" || !data.is_object()) return false;
  const boost::json::value* status = data.as_object().if_contains("status");
  if (!status || !status->is_string()) return false;
  const std::optional<JobStatus> parsed = enum_from_text<JobStatus>(std::string_view(status->as_string()));
  return parsed && job_status_is_terminal(*parsed);
}

// One job's events, numbered from 1, with the wakers of its followers. Followers read
// it by position, so none falls behind however slowly it reads. Its own mutex, taken
// after State::mu when both are held, never across a wait or a waker call.
struct EventLog {
  std::mutex mu;
  std::condition_variable_any changed;
  std::vector<JobEvent> events;  // events[i].seq == i + 1
  bool closed = false;           // no event comes any more (the transport is gone)
  std::size_t followers = 0;
  std::uint64_t next_waker = 0;
  std::map<std::uint64_t, std::function<void()>> wakers;

  // Wakes every follower; called without mu.
  void wake_all() {
    std::map<std::uint64_t, std::function<void()>> woken;
    {
      std::lock_guard lock(mu);
      woken.swap(wakers);
    }
    changed.notify_all();
    for (auto& [id, wake] : woken) wake();
  }

  void close() {
    {
      std::lock_guard lock(mu);
      closed = true;
    }
    wake_all();
  }
};

}  // namespace

struct MemoryJobTransport::State {
  MemoryTransportSettings settings;
  std::shared_ptr<const Sleeper> sleeper;
  std::atomic<bool> up{true};

  mutable std::mutex mu;
  std::condition_variable wake;
  std::uint64_t generation = 0;  // moves whenever something may be claimable

  std::map<std::string, std::array<Queue, 2>, std::less<>> queues;  // by job type, then priority
  std::unordered_map<std::uint64_t, InFlight> in_flight;
  std::multimap<TimePoint, Returning> returning;
  std::unordered_map<std::string, std::uint32_t> delivery_counts;
  std::uint64_t delivery_counter = 0;
  std::uint64_t lease_counter = 0;
  std::map<std::string, std::shared_ptr<EventLog>, std::less<>> event_logs;
  std::deque<std::pair<TimePoint, std::string>> expiry;
  std::deque<std::pair<JobNotice, JobFailure>> dead;
  std::vector<JobNotice> published;
  std::set<std::string, std::less<>> announced;
  std::map<std::string, std::string, std::less<>> values;

  Broadcast<std::string> cancels;

  State(MemoryTransportSettings s, std::shared_ptr<const Sleeper> sl)
      : settings(s), sleeper(std::move(sl)), cancels(s.cancellation_capacity) {}

  // The job's log, made when first published to or followed. Caller holds mu.
  std::shared_ptr<EventLog> log_of(std::string_view job_id) {
    auto it = event_logs.find(job_id);
    if (it == event_logs.end()) it = event_logs.try_emplace(std::string(job_id), std::make_shared<EventLog>()).first;
    return it->second;
  }

  Queue& queue(std::string_view job_type, JobPriority priority) {
    auto it = queues.find(job_type);
    if (it == queues.end()) it = queues.try_emplace(std::string(job_type)).first;
    return it->second[priority == JobPriority::High ? 1 : 0];
  }

  void woken() {
    ++generation;
    wake.notify_all();
  }

  // Expired leases and due returns go to the back of their queues. Caller holds mu.
  void return_due(TimePoint now, bool leases) {
    bool moved = false;
    if (leases) {
      // By delivery id, so that leases that ran out together come back in the order they went out.
      std::vector<std::uint64_t> expired;
      for (const auto& [id, entry] : in_flight)
        if (entry.deadline <= now) expired.push_back(id);
      std::sort(expired.begin(), expired.end());
      for (const std::uint64_t id : expired) {
        auto node = in_flight.extract(id);
        node.mapped().queue->entries.emplace_back(id, std::move(node.mapped().notice));
        moved = true;
      }
    }
    while (!returning.empty() && returning.begin()->first <= now) {
      auto node = returning.extract(returning.begin());
      node.mapped().queue->entries.emplace_back(node.mapped().delivery_id, std::move(node.mapped().notice));
      moved = true;
    }
    if (moved) woken();
  }
};

namespace {

class MemoryDelivery final : public JobDelivery {
 public:
  MemoryDelivery(std::shared_ptr<MemoryJobTransport::State> state, JobNotice notice, std::uint32_t count,
                 std::uint64_t id, std::uint64_t lease)
      : state_(std::move(state)), notice_(std::move(notice)), count_(count), id_(id), lease_(lease) {}

  const JobNotice& notice() const override { return notice_; }
  std::uint32_t delivery_count() const override { return count_; }
  std::uint64_t delivery_id() const override { return id_; }

  void ack() override {
    std::lock_guard lock(state_->mu);
    auto it = held();
    if (it == state_->in_flight.end()) return;
    it->second.queue->guarded.erase(notice_.id);
    if (state_->settings.retention) state_->delivery_counts.erase(notice_.id);
    state_->in_flight.erase(it);
  }

  void retry_after(std::chrono::nanoseconds delay) override {
    std::lock_guard lock(state_->mu);
    auto it = held();
    if (it == state_->in_flight.end()) return;
    Queue* queue = it->second.queue;
    state_->in_flight.erase(it);
    const TimePoint now = state_->sleeper->now();
    state_->returning.emplace(steady_after(now, delay), Returning{queue, id_, notice_});
    if (delay <= std::chrono::nanoseconds::zero()) state_->return_due(now, false);
  }

  void extend_lease() override {
    std::lock_guard lock(state_->mu);
    auto it = held();
    if (it != state_->in_flight.end())
      it->second.deadline = steady_after(state_->sleeper->now(), state_->settings.lease_time);
  }

 private:
  // This delivery's in-flight entry, or end() when its lease is over. Caller holds mu.
  std::unordered_map<std::uint64_t, InFlight>::iterator held() const {
    auto it = state_->in_flight.find(id_);
    if (it != state_->in_flight.end() && it->second.lease != lease_) return state_->in_flight.end();
    return it;
  }

  std::shared_ptr<MemoryJobTransport::State> state_;
  JobNotice notice_;
  std::uint32_t count_;
  std::uint64_t id_;
  std::uint64_t lease_;
};

class EventStream final : public JobEventStream {
 public:
  EventStream(std::shared_ptr<MemoryJobTransport::State> state, std::string job_id, std::shared_ptr<EventLog> log,
              std::uint64_t after)
      : state_(std::move(state)), job_id_(std::move(job_id)), log_(std::move(log)), next_(after) {
    std::lock_guard lock(log_->mu);
    ++log_->followers;
    waker_ = log_->next_waker++;
  }
  // A log that nobody follows and nothing was published to goes with its last
  // follower, so that following a job whose log expired leaves nothing behind.
  ~EventStream() override {
    std::lock_guard state_lock(state_->mu);
    std::lock_guard lock(log_->mu);
    log_->wakers.erase(waker_);
    if (--log_->followers != 0 || !log_->events.empty()) return;
    if (auto it = state_->event_logs.find(job_id_); it != state_->event_logs.end() && it->second == log_)
      state_->event_logs.erase(it);
  }

  std::optional<std::expected<JobEvent, std::string>> next(std::stop_token stop) override {
    std::unique_lock lock(log_->mu);
    log_->changed.wait(lock, stop, [&] { return next_ < log_->events.size() || log_->closed; });
    if (next_ < log_->events.size()) return log_->events[next_++];
    return std::nullopt;
  }

  Polled poll(std::expected<JobEvent, std::string>& out) override {
    std::lock_guard lock(log_->mu);
    if (next_ < log_->events.size()) {
      out = log_->events[next_++];
      return Polled::Item;
    }
    return log_->closed ? Polled::Ended : Polled::Empty;
  }

  void on_ready(std::function<void()> wake) override {
    {
      std::lock_guard lock(log_->mu);
      if (next_ >= log_->events.size() && !log_->closed) {
        log_->wakers[waker_] = std::move(wake);
        return;
      }
      log_->wakers.erase(waker_);
    }
    wake();
  }

 private:
  std::shared_ptr<MemoryJobTransport::State> state_;
  std::string job_id_;
  std::shared_ptr<EventLog> log_;
  std::size_t next_;  // index of the next event to hand out
  std::uint64_t waker_ = 0;
};

class CancelStream final : public CancellationStream {
 public:
  explicit CancelStream(Broadcast<std::string>::Receiver receiver) : receiver_(std::move(receiver)) {}
  std::optional<std::string> next(std::stop_token stop) override {
    for (;;) {
      auto item = receiver_.receive(stop);
      if (auto* id = std::get_if<0>(&item)) return std::move(*id);
      if (!std::holds_alternative<Lagged>(item)) return std::nullopt;  // missed ids are skipped
    }
  }

 private:
  Broadcast<std::string>::Receiver receiver_;
};

// The memory transport gives up on no delivery: expired leases simply return.
class NoDeadLetters final : public DeadLetterStream {
 public:
  std::optional<JobDeliveryPtr> next(std::stop_token stop) override {
    std::mutex mu;
    std::condition_variable_any never;
    std::unique_lock lock(mu);
    never.wait(lock, stop, [] { return false; });
    return std::nullopt;
  }
};

}  // namespace

MemoryJobTransport::MemoryJobTransport(MemoryTransportSettings settings, std::shared_ptr<const Sleeper> sleeper)
    : state_(std::make_shared<State>(settings, std::move(sleeper))) {}

MemoryJobTransport::~MemoryJobTransport() {
  std::vector<std::shared_ptr<EventLog>> logs;
  {
    std::lock_guard lock(state_->mu);
    for (auto& [id, log] : state_->event_logs) logs.push_back(log);
  }
  for (auto& log : logs) log->close();
  state_->cancels.close();
}

TransportResult<void> MemoryJobTransport::prepare_kinds(std::span<const std::string>) { return {}; }

TransportResult<void> MemoryJobTransport::publish(const JobNotice& notice) {
  if (!state_->up) return std::unexpected(down());
  std::lock_guard lock(state_->mu);
  if (!state_->settings.retention) state_->published.push_back(notice);
  const std::uint64_t id = ++state_->delivery_counter;
  Queue& queue = state_->queue(notice.job_type, notice.priority);
  if (!queue.guarded.insert(notice.id).second) return {};
  queue.entries.emplace_back(id, notice);
  state_->woken();
  return {};
}

TransportResult<void> MemoryJobTransport::republish(const JobNotice& notice) {
  if (!state_->up) return std::unexpected(down());
  std::lock_guard lock(state_->mu);
  const std::uint64_t id = ++state_->delivery_counter;
  state_->queue(notice.job_type, notice.priority).entries.emplace_back(id, notice);
  state_->woken();
  return {};
}

TransportResult<QueueCounts> MemoryJobTransport::queue_counts(std::string_view job_type, JobPriority priority) {
  std::lock_guard lock(state_->mu);
  state_->return_due(state_->sleeper->now(), false);
  QueueCounts counts;
  const Queue& queue = state_->queue(job_type, priority);
  counts.queued = queue.entries.size();
  for (const auto& [id, entry] : state_->in_flight)
    if (entry.queue == &queue) ++counts.in_flight;
  return counts;
}

TransportResult<std::vector<JobDeliveryPtr>> MemoryJobTransport::claim_deliveries(std::string_view job_type,
                                                                                  JobPriority priority,
                                                                                  std::size_t max,
                                                                                  std::chrono::nanoseconds wait,
                                                                                  std::stop_token stop) {
  State& s = *state_;
  const TimePoint deadline = steady_after(s.sleeper->now(), wait);
  // Wakes the wait below when the caller stops; the lock keeps the wake-up from falling
  // between the look at the stop and the wait.
  std::stop_callback on_stop(stop, [&s] {
    std::lock_guard lock(s.mu);
    s.wake.notify_all();
  });
  std::unique_lock lock(s.mu, std::defer_lock);
  for (;;) {
    if (!s.up) return std::unexpected(down());
    lock.lock();
    const TimePoint now = s.sleeper->now();
    s.return_due(now, true);
    Queue& queue = s.queue(job_type, priority);
    std::vector<JobDeliveryPtr> out;
    while (out.size() < max && !queue.entries.empty()) {
      auto [id, notice] = std::move(queue.entries.front());
      queue.entries.pop_front();
      const std::uint32_t count = ++s.delivery_counts[notice.id];
      const std::uint64_t lease = ++s.lease_counter;
      s.in_flight.insert_or_assign(id, InFlight{&queue, notice, steady_after(now, s.settings.lease_time), lease});
      out.push_back(std::make_shared<MemoryDelivery>(state_, std::move(notice), count, id, lease));
    }
    if (!out.empty() || now >= deadline || stop.stop_requested()) return out;
    const std::uint64_t seen = s.generation;
    const TimePoint look_at = deadline - now > kLookEvery ? now + kLookEvery : deadline;
    s.sleeper->wait_until(lock, s.wake, look_at,
                          [&] { return s.generation != seen || stop.stop_requested() || !s.up; });
    lock.unlock();
  }
}

TransportResult<void> MemoryJobTransport::dead_letter(const JobNotice& notice, const JobFailure& failure) {
  if (!state_->up) return std::unexpected(down());
  std::lock_guard lock(state_->mu);
  state_->dead.emplace_back(notice, failure);
  if (const auto& retention = state_->settings.retention)
    while (state_->dead.size() > retention->max_dead_letters) state_->dead.pop_front();
  return {};
}

TransportResult<std::uint64_t> MemoryJobTransport::publish_job_event(std::string_view job_id, std::string_view name,
                                                                     boost::json::value data) {
  State& s = *state_;
  if (!s.up) return std::unexpected(down());
  std::shared_ptr<EventLog> log;
  std::vector<std::shared_ptr<EventLog>> expired;
  const bool final_status = is_final_status_event(name, data);
  std::uint64_t seq = 0;
  {
    // The append happens under State::mu too: a last follower leaving an empty log
    // takes it out of the map under that lock, and must not do so between our finding
    // the log and writing to it.
    std::lock_guard lock(s.mu);
    log = s.log_of(job_id);
    {
      std::lock_guard log_lock(log->mu);
      seq = log->events.size() + 1;
      log->events.push_back(JobEvent{std::string(name), std::move(data), seq});
    }
    if (const auto& retention = s.settings.retention) {
      const TimePoint now = s.sleeper->now();
      if (final_status) s.expiry.emplace_back(now, std::string(job_id));
      while (!s.expiry.empty() && now - s.expiry.front().first >= retention->event_log_ttl) {
        if (auto gone = s.event_logs.find(s.expiry.front().second); gone != s.event_logs.end() && gone->second != log) {
          expired.push_back(std::move(gone->second));
          s.event_logs.erase(gone);
        }
        s.expiry.pop_front();
      }
    }
  }
  log->wake_all();
  for (auto& gone : expired) gone->close();
  return seq;
}

TransportResult<std::unique_ptr<JobEventStream>> MemoryJobTransport::subscribe_job_events(std::string_view job_id,
                                                                                          std::uint64_t after) {
  State& s = *state_;
  if (!s.up) return std::unexpected(down());
  std::shared_ptr<EventLog> log;
  {
    std::lock_guard lock(s.mu);
    log = s.log_of(job_id);
  }
  return std::make_unique<EventStream>(state_, std::string(job_id), std::move(log), after);
}

TransportResult<void> MemoryJobTransport::notify_cancel(std::string_view job_id) {
  if (!state_->up) return std::unexpected(down());
  state_->cancels.send(std::string(job_id));
  return {};
}

TransportResult<std::unique_ptr<DeadLetterStream>> MemoryJobTransport::dead_letters() {
  return std::make_unique<NoDeadLetters>();
}

TransportResult<std::unique_ptr<CancellationStream>> MemoryJobTransport::cancellations() {
  return std::make_unique<CancelStream>(state_->cancels.subscribe());
}

TransportResult<void> MemoryJobTransport::announce_kind(std::string_view job_type) {
  std::lock_guard lock(state_->mu);
  state_->announced.emplace(job_type);
  return {};
}

TransportResult<bool> MemoryJobTransport::kind_is_served(std::string_view job_type) {
  std::lock_guard lock(state_->mu);
  return state_->announced.contains(job_type);
}

TransportResult<void> MemoryJobTransport::put_value(std::string_view key, std::string_view value) {
  std::lock_guard lock(state_->mu);
  state_->values.insert_or_assign(std::string(key), std::string(value));
  return {};
}

TransportResult<std::optional<std::string>> MemoryJobTransport::get_value(std::string_view key) {
  std::lock_guard lock(state_->mu);
  auto it = state_->values.find(key);
  return it == state_->values.end() ? std::nullopt : std::optional<std::string>(it->second);
}

bool MemoryJobTransport::is_up() const { return state_->up; }

void MemoryJobTransport::set_up(bool up) {
  std::lock_guard lock(state_->mu);
  state_->up = up;
  state_->woken();
}

std::vector<std::pair<JobNotice, JobFailure>> MemoryJobTransport::kept_dead_letters() const {
  std::lock_guard lock(state_->mu);
  return {state_->dead.begin(), state_->dead.end()};
}

bool MemoryJobTransport::has_event_log(std::string_view job_id) const {
  std::lock_guard lock(state_->mu);
  return state_->event_logs.contains(job_id);
}

}  // namespace rux::jobs
