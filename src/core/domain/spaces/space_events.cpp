#include "core/domain/spaces/space_events.hpp"

#include <atomic>
#include <mutex>
#include <optional>

#include "base/json_writer.hpp"
#include "base/sleeper.hpp"
#include "base/timer_queue.hpp"
#include "core/app_state.hpp"
#include "core/domain/spaces/space_access.hpp"
#include "core/events/live_hub.hpp"
#include "core/identity/principal.hpp"
#include "core/store/retry_store_read.hpp"
#include "core/store/service_identity_store.hpp"
#include "core/store/session_store.hpp"
#include "records/flow_store_records.hpp"

namespace rux {

std::string space_event_frame(const events::LiveInvalidation& item) {
  std::string out = "event: ";
  out += item.resource;
  out += "\ndata: {";
  bool first = true;
  auto key = [&](std::string_view name) {
    if (!first) out += ',';
    first = false;
    append_json_string(out, name);
    out += ':';
  };
  if (item.folder_ids) {
    key("parent_ids");
    out += '[';
    for (std::size_t i = 0; i < item.folder_ids->size(); ++i) {
      if (i) out += ',';
      append_json_string(out, (*item.folder_ids)[i]);
    }
    out += ']';
  }
  if (item.file_id) {
    key("file_id");
    append_json_string(out, *item.file_id);
  }
  if (item.version_id) {
    key("version_id");
    append_json_string(out, *item.version_id);
  }
  if (item.revision) {
    key("revision");
    out += std::to_string(*item.revision);
  }
  if (item.scan_status) {
    key("scan_status");
    append_json_string(out, enum_text(*item.scan_status));
  }
  if (item.collection_id) {
    key("collection_id");
    append_json_string(out, *item.collection_id);
  }
  out += "}\n\n";
  return out;
}

Result<void> recheck_space_stream(const AppState& state, const Principal& opened_as, std::string_view organisation_id,
                                  std::string_view workspace_id) {
  Principal fresh;
  if (opened_as.service_identity) {
    const ServiceIdentityDetails& key = *opened_as.service_identity;
    if (key.key_expires_at && *key.key_expires_at <= state.clock->now()) return std::unexpected(unauthenticated());
    if (state.stores.service_identities) {
      auto identity = store::retry_store_read(*state.sleeper, [&] {
        return state.stores.service_identities->get_service_identity(opened_as.organisation_id(), opened_as.user_id());
      });
      if (!identity) return std::unexpected(store::store_error_to_app_error(std::move(identity.error())));
      if (!*identity || (*identity)->deleted_at || (*identity)->status != ServiceIdentityStatus::Active)
        return std::unexpected(unauthenticated());
    }
    fresh = opened_as;
  } else {
    std::optional<SessionRecord> session;
    if (opened_as.session) {
      auto read = store::retry_store_read(
          *state.sleeper, [&] { return state.stores.sessions->get_session(opened_as.session->token_hash); });
      if (!read) return std::unexpected(store::store_error_to_app_error(std::move(read.error())));
      if (!*read || (*read)->expires_at <= state.clock->now()) return std::unexpected(unauthenticated());
      session = std::move(**read);
    }
    auto loaded = load_user_principal(state, std::move(session), opened_as.organisation_id(), opened_as.user_id());
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    fresh = std::move(*loaded);
  }
  auto access = authorize_workspace(state, fresh, organisation_id, workspace_id, WorkspaceAction::ReadContent);
  if (!access) return std::unexpected(std::move(access.error()));
  return {};
}

namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

// One open stream. Everything after start() runs on the timer thread; the mutex only
// orders start() against the first pump.
class SpaceEventFeed : public std::enable_shared_from_this<SpaceEventFeed> {
 public:
  SpaceEventFeed(std::shared_ptr<const AppState> state, std::weak_ptr<TimerQueue> timers, Principal caller,
                 std::string organisation_id, std::string workspace_id, events::SpaceSubscription subscription,
                 std::shared_ptr<FrameSink> sink)
      : state_(std::move(state)),
        timers_(std::move(timers)),
        caller_(std::move(caller)),
        organisation_id_(std::move(organisation_id)),
        workspace_id_(std::move(workspace_id)),
        subscription_(std::move(subscription)),
        sink_(std::move(sink)) {}

  void start() {
    std::lock_guard lock(mu_);
    last_frame_ = state_->sleeper->now();
    arm_heartbeat(kSpaceEventHeartbeat);
    arm_recheck();
    listen();
  }

 private:
  // Runs on the publisher's thread under the hub's lock: only schedules.
  static void wake(const std::weak_ptr<SpaceEventFeed>& weak) {
    auto self = weak.lock();
    if (!self || self->pump_scheduled_.exchange(true)) return;
    auto timers = self->timers_.lock();
    if (!timers) return;
    timers->schedule_after(std::chrono::nanoseconds::zero(), [self] { self->pump(); });
  }

  void listen() {
    if (!subscription_) return;
    subscription_->on_ready([weak = weak_from_this()] { wake(weak); });
  }

  void pump() {
    std::lock_guard lock(mu_);
    pump_scheduled_ = false;
    if (ended_ || !subscription_) return;
    for (;;) {
      events::LiveInvalidation item;
      const auto pulled = subscription_->pull(item);
      if (pulled == events::LiveQueue<events::LiveInvalidation>::Pulled::Ended) return end();
      if (pulled == events::LiveQueue<events::LiveInvalidation>::Pulled::Empty) break;
      if ((item.resource == "members" || item.resource == "workspace") && !still_allowed()) return revoke();
      if (!send(space_event_frame(item))) return;
    }
    listen();
  }

  void heartbeat() {
    std::lock_guard lock(mu_);
    if (ended_) return;
    const auto quiet = state_->sleeper->now() - last_frame_;
    if (quiet < kSpaceEventHeartbeat) return arm_heartbeat(kSpaceEventHeartbeat - quiet);
    if (!send(std::string(kHeartbeatFrame))) return;
    arm_heartbeat(kSpaceEventHeartbeat);
  }

  void recheck() {
    std::lock_guard lock(mu_);
    if (ended_) return;
    if (!still_allowed()) return revoke();
    arm_recheck();
  }

  bool still_allowed() { return recheck_space_stream(*state_, caller_, organisation_id_, workspace_id_).has_value(); }

  void revoke() {
    (void)send(std::string(kRevokedFrame));
    end();
  }

  // False once the stream has ended: the client is gone or too far behind.
  bool send(std::string frame) {
    // The time is read before the frame leaves: once queued, its reader may move on.
    const SteadyTime at = state_->sleeper->now();
    switch (sink_->offer(std::move(frame))) {
      case FrameSink::Offer::Queued:
        last_frame_ = at;
        return true;
      case FrameSink::Offer::Full:
      case FrameSink::Offer::Closed:
        break;
    }
    end();
    return false;
  }

  void end() {
    if (ended_) return;
    ended_ = true;
    sink_->finish();
    subscription_.reset();
    if (auto timers = timers_.lock()) {
      timers->cancel(heartbeat_timer_);
      timers->cancel(recheck_timer_);
    }
  }

  void arm_heartbeat(std::chrono::nanoseconds after) {
    auto timers = timers_.lock();
    if (!timers) return;
    heartbeat_timer_ = timers->schedule_after(after, [self = shared_from_this()] { self->heartbeat(); });
  }

  void arm_recheck() {
    auto timers = timers_.lock();
    if (!timers) return;
    recheck_timer_ = timers->schedule_after(kSpaceEventRecheck, [self = shared_from_this()] { self->recheck(); });
  }

  const std::shared_ptr<const AppState> state_;
  const std::weak_ptr<TimerQueue> timers_;
  const Principal caller_;
  const std::string organisation_id_;
  const std::string workspace_id_;
  std::optional<events::SpaceSubscription> subscription_;
  const std::shared_ptr<FrameSink> sink_;

  std::mutex mu_;
  std::atomic<bool> pump_scheduled_{false};
  bool ended_ = false;
  SteadyTime last_frame_{};
  TimerQueue::Id heartbeat_timer_{};
  TimerQueue::Id recheck_timer_{};
};

}  // namespace

Result<void> open_space_event_stream(const AppState& state, const Principal& caller, std::string_view organisation_id,
                                     std::string_view workspace_id, std::shared_ptr<FrameSink> sink) {
  auto access = authorize_workspace(state, caller, organisation_id, workspace_id, WorkspaceAction::ReadContent);
  if (!access) return std::unexpected(std::move(access.error()));
  if (!state.live_hub || !state.timers)
    return std::unexpected(AppError::make(503, "live_unavailable", "live updates are not available; poll instead"));

  // The feed keeps its own copy of the state's handles, without the timers and the hub,
  // which hold the feed in turn: no cycle outlives the stream.
  auto copy = std::make_shared<AppState>(state);
  copy->timers.reset();
  copy->live_hub.reset();
  auto feed = std::make_shared<SpaceEventFeed>(std::move(copy), state.timers, caller, std::string(organisation_id),
                                               std::string(workspace_id),
                                               state.live_hub->subscribe_space(organisation_id, workspace_id),
                                               std::move(sink));
  feed->start();
  return {};
}

}  // namespace rux
