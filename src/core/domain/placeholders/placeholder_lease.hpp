// The placeholder lease: the short, renewed lock that serialises every change to a
// conversation's placeholder messages (a deletion of the conversation, a hand-over to a
// person who linked their account, an erasure). It is a row of the chat-mirror store, so
// it also holds across processes sharing one database; nothing is locked in-process.
//
//   key      the conversation id, or "erasure:<placeholder id>" for a whole erasure
//   holder   a fresh version-7 UUID per call
//   taking   tried every 100 ms while at most 9 whole seconds have passed since the
//            first try, then 503 `placeholder_busy` "another change …"
//   holding  30 s from the instant taken before the last acquisition or renewal,
//            renewed every 10 s beside the work; a renewal refused, failed or late
//            trips the work's stop token (the work checks it before each write) and the
//            answer is 503 `placeholder_busy` "… lost its turn …"
//   after    released whatever happened; a failed release answers its store error in
//            place of the work's result
//
// A holder that stops renewing (a crashed process) leaves a row that lapses 30 s after
// its last renewal, when the next caller takes it over.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/app_error.hpp"

namespace rux {
struct AppState;
}

namespace rux::placeholders {

inline constexpr std::chrono::seconds kPlaceholderLeaseTtl{30};
inline constexpr std::chrono::milliseconds kPlaceholderLeasePoll{100};
inline constexpr std::chrono::seconds kPlaceholderLeaseLongestWait{9};  // whole seconds still retried

[[nodiscard]] AppError placeholder_busy_error();
[[nodiscard]] AppError placeholder_turn_lost_error();
[[nodiscard]] bool is_placeholder_busy(const AppError& error);

// The lease key of a whole erasure of a placeholder.
[[nodiscard]] std::string erasure_lease_key(std::string_view placeholder_id);

using PlaceholderWork = std::function<Result<void>(std::stop_token)>;

// Blocking: up to about 10 s for the lease, then as long as the work runs.
[[nodiscard]] Result<void> with_placeholder_lease(const AppState& state, std::string_view organisation_id,
                                                  std::string_view key, const PlaceholderWork& work);

}  // namespace rux::placeholders
