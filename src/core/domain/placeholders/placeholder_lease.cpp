#include "core/domain/placeholders/placeholder_lease.hpp"

#include "base/sleeper.hpp"
#include "base/uuid.hpp"
#include "core/app_state.hpp"
#include "core/domain/conversations/lease.hpp"
#include "core/store/chat_mirror_store.hpp"
#include "core/store/store_error.hpp"

namespace rux::placeholders {

AppError placeholder_busy_error() {
  return AppError::make(503, "placeholder_busy",
                        "another change to this conversation's placeholder messages is under way; try again shortly");
}

AppError placeholder_turn_lost_error() {
  return AppError::make(
      503, "placeholder_busy",
      "this change to the conversation's placeholder messages lost its turn and stopped; try again shortly");
}

bool is_placeholder_busy(const AppError& error) { return error.code == "placeholder_busy"; }

std::string erasure_lease_key(std::string_view placeholder_id) { return "erasure:" + std::string(placeholder_id); }

Result<void> with_placeholder_lease(const AppState& state, std::string_view organisation_id, std::string_view key,
                                    const PlaceholderWork& work) {
  store::ChatMirrorStore& mirror = *state.stores.chat_mirror;
  const std::string holder = state.ids->next().to_string();
  const auto first = state.sleeper->now();
  std::chrono::steady_clock::time_point attempt;
  for (;;) {
    attempt = state.sleeper->now();
    auto acquired = mirror.acquire_placeholder_lease(organisation_id, key, holder, kPlaceholderLeaseTtl);
    if (!acquired) return std::unexpected(store::store_error_to_app_error(std::move(acquired.error())));
    if (*acquired) break;
    if (std::chrono::duration_cast<std::chrono::seconds>(state.sleeper->now() - first) > kPlaceholderLeaseLongestWait)
      return std::unexpected(placeholder_busy_error());
    state.sleeper->sleep_for(kPlaceholderLeasePoll);
  }

  std::optional<Result<void>> outcome;
  // A renewal's store failure is not reported: the turn is lost either way.
  const auto renew = [&] {
    auto renewed = mirror.renew_placeholder_lease(organisation_id, key, holder, kPlaceholderLeaseTtl);
    return renewed && *renewed;
  };
  const bool held = conversations::run_while_renewed(*state.sleeper, attempt, kPlaceholderLeaseTtl, renew,
                                                     [&](std::stop_token stop) { outcome.emplace(work(stop)); });
  auto released = mirror.release_placeholder_lease(organisation_id, key, holder);
  if (!released) return std::unexpected(store::store_error_to_app_error(std::move(released.error())));
  if (!held) return std::unexpected(placeholder_turn_lost_error());
  return outcome ? std::move(*outcome) : Result<void>{};
}

}  // namespace rux::placeholders
