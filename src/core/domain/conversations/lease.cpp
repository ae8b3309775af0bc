#include "core/domain/conversations/lease.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/sleeper.hpp"
#include "core/app_state.hpp"
#include "core/leases/lease.hpp"
#include "core/store/job_store.hpp"
#include "records/conversation_records.hpp"

namespace rux::conversations {
namespace {

using Nanos = std::chrono::nanoseconds;

AppError mapped(store::StoreError error) { return store::store_error_to_app_error(std::move(error)); }

// now - then, saturating far outside any real age.
Nanos elapsed(Timestamp now, Timestamp then) {
  constexpr std::int64_t kLimit = 1'000'000'000;  // seconds: ~31 years
  const std::int64_t seconds = std::clamp<std::int64_t>(now.seconds - then.seconds, -kLimit, kLimit);
  return Nanos(seconds * 1'000'000'000 + (static_cast<std::int64_t>(now.nanos) - then.nanos));
}

// The renewal timer over the state's sleeper, so that tests move one fake time.
class SleeperTimer final : public leases::KeepAliveTimer {
 public:
  explicit SleeperTimer(const Sleeper& sleeper) : sleeper_(sleeper) {}
  TimePoint now() const override { return sleeper_.now(); }
  bool wait_until(TimePoint at, std::stop_token stop) const override {
    std::mutex mu;
    std::condition_variable cv;
    bool stopped = false;
    std::stop_callback wake(stop, [&] {
      std::lock_guard lock(mu);
      stopped = true;
      cv.notify_all();
    });
    std::unique_lock lock(mu);
    sleeper_.wait_until(lock, cv, at, [&] { return stopped; });
    return !stopped;
  }

 private:
  const Sleeper& sleeper_;
};

}  // namespace

AppError run_in_progress_error() {
  return AppError::make(409, "run_in_progress",
                        "the assistant is still answering in this chat; wait for its reply or stop it");
}

AppError run_claim_lost_error() {
  return AppError::make(503, "run_claim_lost", "this change lost its hold on the chat and stopped; try again shortly");
}

AppError request_stopped_error() {
  return AppError::make(503, "unavailable", "the service is briefly unavailable, try again shortly");
}

Result<bool> run_is_stale(const AppState& state, const ConversationRun& run) {
  auto job = state.stores.jobs->get_job(run.run_id);
  if (!job) return std::unexpected(mapped(std::move(job.error())));
  const Timestamp now = state.clock->now();
  if (!*job) return elapsed(now, run.claimed_at) > kClaimWithoutJobLife;
  const JobRecord& record = **job;
  switch (record.status) {
    case JobStatus::Queued: return false;
    case JobStatus::Running: {
      const std::optional<Timestamp> sign = record.heartbeat_at ? record.heartbeat_at : record.started_at;
      if (!sign) return true;
      const Nanos age = elapsed(now, *sign);
      if (age < Nanos::zero()) return false;
      return age > kHeartbeatLife;
    }
    default: return true;
  }
}

Result<std::string> acquire_conversation_lease(const AppState& state, const ConversationRecord& conversation,
                                               std::string_view run_id,
                                               std::optional<std::string_view> client_message_id,
                                               std::stop_token stop) {
  const auto deadline = state.sleeper->now() + kLeaseWait;
  for (;;) {
    ConversationRun claim{std::string(run_id),
                          client_message_id ? std::optional<std::string>(*client_message_id) : std::nullopt,
                          state.clock->now()};
    auto held = state.stores.conversations->start_run(conversation.organisation_id, conversation.id, claim);
    if (!held) return std::unexpected(mapped(std::move(held.error())));
    if (!*held) return std::string(run_id);
    const ConversationRun& holder = **held;
    // The same message already started a run: join it rather than start another.
    if (client_message_id && holder.client_message_id == *client_message_id) return holder.run_id;

    auto stale = run_is_stale(state, holder);
    if (!stale) return std::unexpected(std::move(stale.error()));
    if (*stale) {
      auto cleared =
          state.stores.conversations->delete_run_if_unchanged(conversation.organisation_id, conversation.id, holder);
      if (!cleared) return std::unexpected(mapped(std::move(cleared.error())));
      continue;
    }
    if (state.sleeper->now() >= deadline) return std::unexpected(run_in_progress_error());
    if (stop.stop_requested()) return std::unexpected(request_stopped_error());
    state.sleeper->sleep_for(kLeasePoll);
  }
}

Result<void> release_conversation_lease(const AppState& state, const ConversationRecord& conversation,
                                        std::string_view run_id) {
  auto deleted = state.stores.conversations->delete_run(conversation.organisation_id, conversation.id, run_id);
  if (!deleted) return std::unexpected(mapped(std::move(deleted.error())));
  return {};
}

bool run_while_renewed(const Sleeper& sleeper, std::chrono::steady_clock::time_point acquired_before,
                       std::chrono::nanoseconds ttl, const std::function<bool()>& renew,
                       const std::function<void(std::stop_token)>& work) {
  const SleeperTimer timer(sleeper);
  const auto period = ttl / 3;
  std::stop_source work_stop;
  bool lost = false;  // written by the keeper, read after it is joined
  const auto start = timer.now();  // taken before the work can move on
  {
    std::jthread keeper([&](std::stop_token keeper_stop) {
      auto expiry = acquired_before + ttl;
      auto next = start + period;
      for (;;) {
        if (!timer.wait_until(std::min(next, expiry), keeper_stop)) return;
        const auto noted = timer.now();
        if (noted < expiry && renew() && timer.now() < expiry) {
          expiry = noted + ttl;
          next = timer.now() + period;
          continue;
        }
        lost = true;
        work_stop.request_stop();
        return;
      }
    });
    if (start >= acquired_before + ttl) work_stop.request_stop();
    work(work_stop.get_token());
    keeper.request_stop();
  }
  return !lost && !work_stop.stop_requested();
}

Result<void> hold_run_claim(const AppState& state, const ConversationRecord& conversation, std::string_view run_id,
                            std::chrono::steady_clock::time_point acquired_before,
                            const std::function<void(std::stop_token)>& work) {
  // A store failure of the renewal is not reported: the claim is lost either way.
  const auto renew = [&] {
    auto renewed = state.stores.conversations->renew_run(conversation.organisation_id, conversation.id, run_id);
    return renewed && *renewed;
  };
  if (!run_while_renewed(*state.sleeper, acquired_before, kRunClaimTtl, renew, work))
    return std::unexpected(run_claim_lost_error());
  return {};
}

}  // namespace rux::conversations
