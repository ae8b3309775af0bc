#include "core/domain/spaces/space_events.hpp"

#include <optional>
#include <stop_token>

#include "base/json_writer.hpp"
#include "base/sleeper.hpp"
#include "base/timer_queue.hpp"
#include "core/app_state.hpp"
#include "core/domain/spaces/space_access.hpp"
#include "core/events/live_hub.hpp"
#include "core/events/sse_feed.hpp"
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

// One open stream: what it reads is the space's subscription on the live hub. Hints
// that can change who may read the space are re-checked before they go out; the
// re-check also runs every 300 s, and a refusal ends the stream with `revoked`.
class SpaceEventFeed final : public events::SseFeed {
 public:
  SpaceEventFeed(std::shared_ptr<const AppState> state, std::weak_ptr<TimerQueue> timers, Principal caller,
                 std::string organisation_id, std::string workspace_id, events::SpaceSubscription subscription,
                 std::shared_ptr<FrameSink> sink)
      : SseFeed(state->sleeper, std::move(timers), std::move(sink),
                {.keep_alive = kSpaceEventHeartbeat, .recheck = kSpaceEventRecheck}),
        state_(std::move(state)),
        caller_(std::move(caller)),
        organisation_id_(std::move(organisation_id)),
        workspace_id_(std::move(workspace_id)),
        subscription_(std::move(subscription)) {}

 private:
  // Neither runs once the stream ended, so the subscription is still there.
  void listen() override { subscription_->on_ready(waker()); }

  void pump() override {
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

  void recheck() override {
    if (!still_allowed()) revoke();
  }

  void release() override { subscription_.reset(); }

  bool still_allowed() { return recheck_space_stream(*state_, caller_, organisation_id_, workspace_id_).has_value(); }

  void revoke() { (void)send(std::string(kRevokedFrame), /*last=*/true); }

  const std::shared_ptr<const AppState> state_;
  const Principal caller_;
  const std::string organisation_id_;
  const std::string workspace_id_;
  std::optional<events::SpaceSubscription> subscription_;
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
  feed->start(state.shutdown ? state.shutdown->get_token() : std::stop_token{});
  return {};
}

}  // namespace rux
