#include "core/leases/lease.hpp"

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "base/random.hpp"
#include "base/sleeper.hpp"
#include "base/uuid.hpp"
#include "core/store/lease_store.hpp"

namespace rux::leases {
namespace {

using Nanos = std::chrono::nanoseconds;

// A ttl as a chrono span, saturating: a span beyond ~292 years never needs renewing.
Nanos as_nanos(store::Duration d) {
  constexpr auto kMaxSeconds = static_cast<std::uint64_t>(Nanos::max().count() / 1'000'000'000 - 1);
  if (d.seconds >= kMaxSeconds) return Nanos::max() / 2;
  return Nanos(static_cast<std::int64_t>(d.seconds) * 1'000'000'000 + d.nanos);
}

}  // namespace

bool SystemKeepAliveTimer::wait_until(TimePoint at, std::stop_token stop) const {
  std::mutex mu;
  std::condition_variable_any never_notified;
  std::unique_lock lock(mu);
  never_notified.wait_until(lock, stop, at, [] { return false; });
  return !stop.stop_requested();
}

std::shared_ptr<const KeepAliveTimer> SystemKeepAliveTimer::shared() {
  static const auto timer = std::make_shared<const SystemKeepAliveTimer>();
  return timer;
}

store::StoreResult<std::optional<Lease>> Lease::try_acquire(std::shared_ptr<store::LeaseStore> store,
                                                            std::string_view name, store::Duration ttl,
                                                            Random& random) {
  std::string holder = new_uuid_v4(random).to_string();
  auto taken = store->acquire_lease(name, holder, ttl);
  if (!taken) return std::unexpected(std::move(taken.error()));
  if (!*taken) return std::optional<Lease>();
  return std::optional<Lease>(Lease(std::move(store), std::string(name), std::move(holder), ttl));
}

Lease::Lease(Lease&& other) noexcept
    : store_(std::move(other.store_)),
      name_(std::move(other.name_)),
      holder_(std::move(other.holder_)),
      ttl_(other.ttl_),
      released_(std::exchange(other.released_, true)) {}

Lease::~Lease() {
  if (released_ || !store_) return;
  // Unreleased (the work was abandoned): give the row back now; should that fail, it
  // lapses at its expiry.
  (void)store_->release_lease(name_, holder_);
}

std::expected<void, std::string> Lease::keep_alive(const KeepAliveTimer& timer, std::stop_token stop) const {
  const Nanos ttl = as_nanos(ttl_);
  const Nanos period = ttl / 3;
  if (period <= Nanos::zero()) throw std::logic_error("a lease's ttl must allow a renewal period");
  const auto start = timer.now();
  auto deadline = start + ttl;
  auto next_tick = start + period;
  for (;;) {
    if (!timer.wait_until(next_tick, stop)) return {};
    // Ticks keep their schedule: ticks missed while busy fall due at once.
    const auto tick = next_tick;
    next_tick += period;
    auto renewed = store_->acquire_lease(name_, holder_, ttl_);
    if (renewed && *renewed) {
      deadline = tick + ttl;
    } else if (renewed) {
      return std::unexpected("lost the " + name_ + " lease");
    } else if (timer.now() >= deadline) {
      return std::unexpected("the " + name_ + " lease expired: " + renewed.error().text());
    }
  }
}

store::StoreResult<void> Lease::release() && {
  released_ = true;
  return store_->release_lease(name_, holder_);
}

Result<Lease> take_lease(const LeaseEnv& env, std::string_view name, const LeasePolicy& policy) {
  for (int attempt = 0; attempt < policy.attempts; ++attempt) {
    if (attempt > 0) env.sleeper->sleep_for(policy.gap);
    auto taken = Lease::try_acquire(env.store, name, policy.ttl, *env.random);
    if (!taken) return std::unexpected(store::store_error_to_app_error(std::move(taken.error())));
    if (*taken) return std::move(**taken);
  }
  return std::unexpected(policy.busy);
}

Result<void> run_under_lease(const LeaseEnv& env, Lease lease, const std::function<void(std::stop_token)>& work) {
  std::stop_source work_stop;
  bool lost = false;
  {
    std::jthread keeper([&](std::stop_token keeper_stop) {
      if (!lease.keep_alive(*env.timer, keeper_stop)) {
        lost = true;  // read after the join
        work_stop.request_stop();
      }
    });
    work(work_stop.get_token());
    keeper.request_stop();
  }
  // The lease error's text stays inside: the caller sees only that the work was not
  // carried out under its lease. The handle, dropped unreleased, gives the row back.
  if (lost) return std::unexpected(AppError::internal());
  if (!std::move(lease).release()) return std::unexpected(AppError::internal());
  return {};
}

}  // namespace rux::leases
