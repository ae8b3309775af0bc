// Named leases: one holder at a time does a piece of singular work (change one share
// link, save an organisation's sign-in policy). A lease is a row of the LeaseStore: a
// name, the holder that has it, and its expiry. The holder takes it, renews it while
// the work runs and gives it back after; a holder that dies stops renewing and the
// lease lapses at its expiry, so nobody waits for ever.
//
//   take (take_lease: attempts per the caller's policy, then its busy answer)
//     -> work on this thread, keep-alive on a thread beside it, renewing every third
//        of the ttl (Lease::keep_alive)
//          work ends first       -> keep-alive stopped, lease released; a failed
//                                   release answers 500 internal
//          keep-alive ends first -> the lease was lost or expired: the work's stop
//                                   token fires, the work stops before its next write,
//                                   the answer is 500 internal
//
// A synchronous body cannot be dropped mid-way as a task could: it checks its stop
// token before each write. A handle dropped without release gives the lease back at
// once (the row would otherwise hold others off until its expiry).
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/app_error.hpp"
#include "core/store/duration.hpp"
#include "core/store/store_error.hpp"

namespace rux {
class Random;
class Sleeper;
namespace store {
class LeaseStore;
}
}  // namespace rux

namespace rux::leases {

// The monotonic time of renewals and a wait that a stop request cuts short.
class KeepAliveTimer {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~KeepAliveTimer() = default;
  [[nodiscard]] virtual TimePoint now() const = 0;
  // Blocks until `at` (at once when it has passed) or until `stop` is requested; false
  // when stopped.
  virtual bool wait_until(TimePoint at, std::stop_token stop) const = 0;
};

class SystemKeepAliveTimer final : public KeepAliveTimer {
 public:
  [[nodiscard]] TimePoint now() const override { return std::chrono::steady_clock::now(); }
  bool wait_until(TimePoint at, std::stop_token stop) const override;
  static std::shared_ptr<const KeepAliveTimer> shared();
};

// A lease this process holds. Owned by the operation that does the work; not copied.
class Lease {
 public:
  // One attempt under a fresh holder (a random UUID): the lease, none while another
  // holder's lease is live, or the store's failure.
  [[nodiscard]] static store::StoreResult<std::optional<Lease>> try_acquire(std::shared_ptr<store::LeaseStore> store,
                                                                            std::string_view name,
                                                                            store::Duration ttl, Random& random);

  Lease(Lease&& other) noexcept;
  Lease& operator=(Lease&&) = delete;
  Lease(const Lease&) = delete;
  ~Lease();

  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] const std::string& holder() const { return holder_; }
  [[nodiscard]] store::Duration ttl() const { return ttl_; }

  // Renews the lease every third of its ttl, the first time one period after the call,
  // until `stop` is requested (success) or it cannot: another holder has it ("lost the
  // <name> lease"), or renewals kept failing until the ttl ran out since the last one
  // that succeeded ("the <name> lease expired: <store error>"). A store failure before
  // that is passed over. Blocking.
  [[nodiscard]] std::expected<void, std::string> keep_alive(const KeepAliveTimer& timer, std::stop_token stop) const;

  // Gives the lease back.
  [[nodiscard]] store::StoreResult<void> release() &&;

 private:
  Lease(std::shared_ptr<store::LeaseStore> store, std::string name, std::string holder, store::Duration ttl)
      : store_(std::move(store)), name_(std::move(name)), holder_(std::move(holder)), ttl_(ttl) {}

  std::shared_ptr<store::LeaseStore> store_;
  std::string name_;
  std::string holder_;
  store::Duration ttl_;
  bool released_ = false;
};

// How a caller takes its leases: `attempts` tries `gap` apart, then `busy`.
struct LeasePolicy {
  store::Duration ttl;
  int attempts = 1;
  std::chrono::nanoseconds gap{0};
  AppError busy;
};

// What leases need from the application state.
struct LeaseEnv {
  std::shared_ptr<store::LeaseStore> store;
  std::shared_ptr<const Sleeper> sleeper;        // the gaps between attempts
  std::shared_ptr<const KeepAliveTimer> timer;   // renewals
  std::shared_ptr<Random> random;                // holders
};

// Takes the lease per `policy`. A store failure is answered through the store-error
// mapping; attempts running out with the policy's busy error.
[[nodiscard]] Result<Lease> take_lease(const LeaseEnv& env, std::string_view name, const LeasePolicy& policy);

// Runs `work` with the lease kept alive beside it, then releases it (see the top).
// `work` checks its stop token before each write.
[[nodiscard]] Result<void> run_under_lease(const LeaseEnv& env, Lease lease,
                                           const std::function<void(std::stop_token)>& work);

// take_lease, then run_under_lease, answering the work's result.
template <class T, class Work>
[[nodiscard]] Result<T> with_lease(const LeaseEnv& env, std::string_view name, const LeasePolicy& policy, Work&& work) {
  auto lease = take_lease(env, name, policy);
  if (!lease) return std::unexpected(std::move(lease.error()));
  std::optional<Result<T>> answer;
  auto ran = run_under_lease(env, std::move(*lease), [&](std::stop_token stop) { answer.emplace(work(stop)); });
  if (!ran) return std::unexpected(std::move(ran.error()));
  return std::move(*answer);
}

}  // namespace rux::leases
