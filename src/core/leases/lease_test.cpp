// Leases over a LeaseStore double that keeps the store contract (one row per name,
// taken when free, expired or already the holder's) and counts its calls, with timers
// that tests step by hand: nothing sleeps for real.
#include "core/leases/lease.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <map>

#include "base/random.hpp"
#include "base/sleeper.hpp"
#include "core/store/lease_store.hpp"
#include "core/store/stores.hpp"

namespace rux::leases {
namespace {

using namespace std::chrono_literals;

// The in-memory lease store, counting its calls, with answers a test can script ahead
// of it: a scripted failure is answered as is, a scripted success lets the call through.
class RowStore final : public store::LeaseStore {
 public:
  explicit RowStore(std::shared_ptr<ManualClock> clock)
      : inner_(store::Stores::in_memory(std::move(clock), nullptr).leases) {}

  store::StoreResult<bool> acquire_lease(std::string_view name, std::string_view holder, store::Duration ttl) override {
    {
      std::lock_guard lock(mu_);
      ++acquires;
      if (!scripted.empty()) {
        auto next = std::move(scripted.front());
        scripted.pop_front();
        if (!next) return next;
      }
    }
    return inner_->acquire_lease(name, holder, ttl);
  }
  store::StoreResult<void> release_lease(std::string_view name, std::string_view holder) override {
    {
      std::lock_guard lock(mu_);
      ++releases;
    }
    return inner_->release_lease(name, holder);
  }
  // Whether `holder` could take the name now, without keeping it.
  bool free_for(std::string_view name, std::string_view holder) {
    const bool taken = *inner_->acquire_lease(name, holder, store::Duration(1s));
    if (taken) (void)inner_->release_lease(name, holder);
    return taken;
  }
  bool take_as(std::string_view name, std::string_view holder) { return *inner_->acquire_lease(name, holder, 3600s); }

  int acquires = 0;
  int releases = 0;
  std::deque<store::StoreResult<bool>> scripted;

 private:
  std::mutex mu_;
  std::shared_ptr<store::LeaseStore> inner_;
};

// A timer that stands still until the test moves it; waits block until then.
class SteppedTimer final : public KeepAliveTimer {
 public:
  TimePoint now() const override {
    std::lock_guard lock(mu_);
    return now_;
  }
  bool wait_until(TimePoint at, std::stop_token stop) const override {
    std::unique_lock lock(mu_);
    ++waiters_;
    moved_.notify_all();
    const bool reached = moved_.wait(lock, stop, [&] { return now_ >= at; });
    --waiters_;
    return reached;
  }
  void advance(std::chrono::nanoseconds by) {
    std::lock_guard lock(mu_);
    now_ += by;
    moved_.notify_all();
  }
  // Blocks until someone waits on the timer.
  void await_waiter() const {
    std::unique_lock lock(mu_);
    moved_.wait(lock, [&] { return waiters_ > 0; });
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable_any moved_;
  mutable int waiters_ = 0;
  TimePoint now_{};
};

// A timer whose waits return at once, its time jumping to the instant waited for.
class RunningTimer final : public KeepAliveTimer {
 public:
  TimePoint now() const override { return now_; }
  bool wait_until(TimePoint at, std::stop_token stop) const override {
    if (stop.stop_requested()) return false;
    now_ = std::max(now_, at);
    return true;
  }
  mutable TimePoint now_{};
};

struct Fixture {
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<RowStore> store = std::make_shared<RowStore>(clock);
  std::shared_ptr<ManualSleeper> sleeper = std::make_shared<ManualSleeper>();
  std::shared_ptr<SteppedTimer> timer = std::make_shared<SteppedTimer>();
  std::shared_ptr<Random> random = std::make_shared<SeededRandom>(7);
  LeaseEnv env{store, sleeper, timer, random};
  LeasePolicy policy{.ttl = store::Duration(60s), .attempts = 50, .gap = 100ms,
                     .busy = AppError::make(409, "share_link_busy", "busy")};

  Lease take(std::string_view name) {
    auto lease = Lease::try_acquire(store, name, store::Duration(60s), *random);
    EXPECT_TRUE(lease && *lease);
    return std::move(**lease);
  }
};

TEST(Lease, AnAttemptTakesOnlyAFreeOrExpiredName) {
  Fixture f;
  Lease first = f.take("share_link:l1");
  EXPECT_EQ(first.holder().size(), 36u);
  // A second attempt of the same process is another holder.
  auto second = Lease::try_acquire(f.store, "share_link:l1", store::Duration(60s), *f.random);
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second);
  EXPECT_FALSE(f.store->free_for("share_link:l1", "probe"));

  f.clock->advance_nanos(60'000'000'000);  // first's row has expired
  auto third = Lease::try_acquire(f.store, "share_link:l1", store::Duration(60s), *f.random);
  ASSERT_TRUE(third && *third);

  // Dropping a handle unreleased gives its row back at once, and only its own row.
  { Lease dropped = std::move(first); }
  EXPECT_FALSE(f.store->free_for("share_link:l1", "probe"));
  third->reset();
  EXPECT_TRUE(f.store->free_for("share_link:l1", "probe"));
}

TEST(Lease, TakingFollowsThePolicyAndMapsStoreFailures) {
  Fixture f;
  ASSERT_TRUE(f.store->take_as("app_links:o1", "someone else"));
  const auto busy = take_lease(f.env, "app_links:o1", f.policy);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().code, "share_link_busy");
  EXPECT_EQ(f.store->acquires, 50);
  EXPECT_EQ(f.sleeper->waits(), std::vector<std::chrono::nanoseconds>(49, 100ms));

  f.store->scripted.push_back(std::unexpected(store::StoreError::transient("database is locked")));
  const auto failed = take_lease(f.env, "other", f.policy);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, "unavailable");
}

TEST(Lease, WorkThatEndsBeforeTheFirstRenewalMakesTwoStoreCalls) {
  Fixture f;
  int ran = 0;
  const auto answer = with_lease<int>(f.env, "share_link:l1", f.policy, [&](std::stop_token) -> Result<int> {
    ++ran;
    return 42;
  });
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(f.store->acquires + f.store->releases, 2);
  EXPECT_TRUE(f.store->free_for("share_link:l1", "probe"));
}

TEST(Lease, ALostLeaseStopsTheWorkBeforeItsNextWrite) {
  Fixture f;
  std::vector<std::string> writes;
  std::promise<void> first_written;
  auto operation = std::async(std::launch::async, [&] {
    return with_lease<int>(f.env, "share_link:l1", f.policy, [&](std::stop_token stop) -> Result<int> {
      for (const auto* write : {"a", "b"}) {
        if (stop.stop_requested()) return 0;
        writes.emplace_back(write);
        if (writes.size() == 1) {
          first_written.set_value();
          // A long step: it ends when the lease is lost.
          std::mutex mu;
          std::condition_variable_any cv;
          std::unique_lock lock(mu);
          cv.wait(lock, stop, [] { return false; });
        }
      }
      return 1;
    });
  });
  first_written.get_future().wait();
  f.timer->await_waiter();
  // The row lapsed and someone else took it; the next renewal finds it gone.
  f.clock->advance_nanos(61'000'000'000);
  ASSERT_TRUE(f.store->take_as("share_link:l1", "someone else"));
  f.timer->advance(20s);
  const auto answer = operation.get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), AppError::internal());
  EXPECT_EQ(writes, std::vector<std::string>{"a"});
  EXPECT_FALSE(f.store->free_for("share_link:l1", "probe"));  // still someone else's
}

TEST(Lease, ARenewalRunsEveryThirdOfTheTtlAndLivesThroughPassingFailures) {
  Fixture f;
  const auto fail = [] { return store::StoreResult<bool>(std::unexpected(store::StoreError::backend("disk I/O error"))); };
  const auto ok = [] { return store::StoreResult<bool>(true); };
  struct Case {
    const char* name;
    std::vector<store::StoreResult<bool>> answers;
    int calls;
    std::chrono::seconds ended_at;
    std::string error;
  };
  const Case cases[] = {
      // Failing from the start: the tick at the ttl finds the deadline passed.
      {"always failing", {fail(), fail(), fail()}, 3, 60s, "the l lease expired: disk I/O error"},
      // A success in between moves the deadline to its tick plus the ttl.
      {"failing once", {fail(), ok(), fail(), fail(), fail()}, 5, 100s, "the l lease expired: disk I/O error"},
  };
  for (const auto& c : cases) {
    Fixture g;
    Lease lease = g.take("l");
    g.store->acquires = 0;
    for (const auto& a : c.answers) g.store->scripted.push_back(a);
    RunningTimer timer;
    const auto start = timer.now();
    const auto ended = lease.keep_alive(timer, {});
    EXPECT_EQ(ended, std::unexpected(c.error)) << c.name;
    EXPECT_EQ(g.store->acquires, c.calls) << c.name;
    EXPECT_EQ(timer.now() - start, c.ended_at) << c.name;
  }

  // The first renewal, one third of the ttl in, finds the row another holder's.
  Lease lease = f.take("l");
  f.store->acquires = 0;
  f.clock->advance_nanos(61'000'000'000);
  ASSERT_TRUE(f.store->take_as("l", "thief"));
  RunningTimer timer;
  const auto start = timer.now();
  EXPECT_EQ(lease.keep_alive(timer, {}), std::unexpected(std::string("lost the l lease")));
  EXPECT_EQ(f.store->acquires, 1);
  EXPECT_EQ(timer.now() - start, 20s);
}

}  // namespace
}  // namespace rux::leases
