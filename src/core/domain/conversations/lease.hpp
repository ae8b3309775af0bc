// The conversation lease: the single slot of a conversation that the assistant's turn,
// or a change that must not overlap one (a deletion, a hand-over of placeholder
// messages, an erasure, an edit, a new branch, a regeneration), holds while it works on
// the conversation's history. The slot is the conversation's run claim in the
// ConversationStore, named by the holder's run id: a turn's job id, or a fresh id for a
// change without a job.
//
//   free --acquire_conversation_lease--> held by R --release_conversation_lease--> free
//                                          |  hold_run_claim renews it every 10 s
//                                          '--a waiter finds R dead (run_is_stale)--> free
//
// Whoever finds the slot taken judges the holder: a dead one is cleared at once (only
// the exact claim that was read, so a claim renewed or replaced meanwhile survives), a
// live one is waited for up to 2 s, polling every 100 ms, then refused with 409
// `run_in_progress`. Waits and expiries run on the state's monotonic sleeper; a claim's
// age and the job's heartbeat are judged on its wall clock. Nothing here holds a lock
// while it waits.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/app_error.hpp"
#include "core/store/conversation_store.hpp"

namespace rux {
class Sleeper;
struct AppState;
struct ConversationRecord;
}  // namespace rux

namespace rux::conversations {

using ConversationRun = store::StoredClaim;

inline constexpr std::chrono::milliseconds kLeaseWait{2000};
inline constexpr std::chrono::milliseconds kLeasePoll{100};
inline constexpr std::chrono::seconds kClaimWithoutJobLife{30};
inline constexpr std::chrono::seconds kHeartbeatLife{120};
inline constexpr std::chrono::seconds kRunClaimTtl{30};
inline constexpr std::chrono::seconds kRunClaimRenewal{kRunClaimTtl / 3};

// Blocking (at most about 2 s). The run id that now holds the conversation: `run_id`,
// or the run of an existing claim that the same client message started (the caller
// joins it). 409 `run_in_progress` while a live holder stays; store failures mapped.
// A requested `stop` (the request went away) ends the wait at its next poll with 503
// `unavailable`.
[[nodiscard]] Result<std::string> acquire_conversation_lease(const AppState& state,
                                                             const ConversationRecord& conversation,
                                                             std::string_view run_id,
                                                             std::optional<std::string_view> client_message_id,
                                                             std::stop_token stop = {});

// The answer of a request that went away while it waited for the chat: 503 `unavailable`.
[[nodiscard]] AppError request_stopped_error();

// Gives the slot back while `run_id` holds it.
[[nodiscard]] Result<void> release_conversation_lease(const AppState& state, const ConversationRecord& conversation,
                                                      std::string_view run_id);

// Whether the holder of `run` is dead: its job ended, or its running job has shown no
// heartbeat (nor start) for more than 120 s, or it has no job and its claim is more
// than 30 s old. A queued job is alive, however old.
[[nodiscard]] Result<bool> run_is_stale(const AppState& state, const ConversationRun& run);

// Runs `work` while the claim of `run_id` is kept alive beside it: renewed every 10 s,
// each renewal good for 30 s from when it was asked. `acquired_before` is the sleeper's
// instant taken just before the lease was acquired; the first expiry is 30 s after it.
// A renewal that fails, is refused or comes back after the expiry trips the work's stop
// token (a synchronous body cannot be dropped mid-way: it checks the token before each
// write) and the guard answers 503 `run_claim_lost`. The guard does not release the
// lease. Blocking.
[[nodiscard]] Result<void> hold_run_claim(const AppState& state, const ConversationRecord& conversation,
                                          std::string_view run_id,
                                          std::chrono::steady_clock::time_point acquired_before,
                                          const std::function<void(std::stop_token)>& work);

// The keep-alive of any lease held in the store: runs `work` while `renew` is called
// every ttl / 3 beside it, each success good for `ttl` from when it was asked.
// `acquired_before` is the sleeper's instant taken just before the lease was acquired.
// A renewal that answers false or comes back after the expiry trips the work's stop
// token. False when the lease was lost. Blocking.
[[nodiscard]] bool run_while_renewed(const Sleeper& sleeper, std::chrono::steady_clock::time_point acquired_before,
                                     std::chrono::nanoseconds ttl, const std::function<bool()>& renew,
                                     const std::function<void(std::stop_token)>& work);

template <class T, class Work>
[[nodiscard]] Result<T> hold_run_claim_for(const AppState& state, const ConversationRecord& conversation,
                                           std::string_view run_id,
                                           std::chrono::steady_clock::time_point acquired_before, Work&& work) {
  std::optional<Result<T>> answer;
  auto held = hold_run_claim(state, conversation, run_id, acquired_before,
                             [&](std::stop_token stop) { answer.emplace(work(stop)); });
  if (!held) return std::unexpected(std::move(held.error()));
  return std::move(*answer);
}

[[nodiscard]] AppError run_in_progress_error();
[[nodiscard]] AppError run_claim_lost_error();

}  // namespace rux::conversations
