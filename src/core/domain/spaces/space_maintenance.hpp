// The daily maintenance pass of spaces, run as the job `workspace.purge`. Each run
// first queues its successor a day on, so a failed or killed run never breaks the
// chain, then:
//
//   1 expired rows     the database's rows past their expiry deleted (where the
//                      installation has a database)
//   2 repair           a deleted space that the deletion list misses is marked again
//   3 follow-up        a deleted space not yet due: its deletion re-applied and the work
//                      still running in it stopped again
//   4 purge            a deleted space at or past purge_after, read again and still
//                      deleted with that purge time: its content removed, then its
//                      record, name claim and members with `workspace.purged`
//
// A failure in one space is counted and the pass goes on; a failure of the repair
// pass ends only that pass. Every step acts only on what still exists, so a repeat
// picks up where the last run stopped.
//
// Successors carry the idempotency key "workspace.purge:" + the UTC day number of their
// start, so the start-up's first run and a successor queued by an earlier process
// for the same day are one job: however often the program restarts, one chain runs.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/time.hpp"
#include "core/store/store_error.hpp"

namespace rux {

struct AppState;
namespace jobs {
class JobHandler;
class JobQueue;
}  // namespace jobs

inline constexpr std::string_view kWorkspaceMaintenanceJob = "workspace.purge";
inline constexpr std::int64_t kWorkspaceMaintenanceIntervalSeconds = 86'400;

// Deletes the rows whose expiry is at or before the instant; answers how many.
using ExpiredRowsCleanup = std::function<store::StoreResult<std::uint64_t>(Timestamp now)>;

struct MaintenanceReport {
  std::size_t repaired = 0;
  std::size_t followed_up = 0;
  std::size_t purged = 0;
  std::size_t failures = 0;
  friend bool operator==(const MaintenanceReport&, const MaintenanceReport&) = default;
};

// One pass at the state's clock. Blocking: store reads and writes, one space at a time.
[[nodiscard]] MaintenanceReport run_workspace_maintenance(const AppState& state,
                                                          const ExpiredRowsCleanup& expired_rows = {});

// The idempotency key of the pass that starts at `at`.
[[nodiscard]] std::string workspace_maintenance_key(Timestamp at);

// Queues a pass to start at `at` (at once when it has passed), once per UTC day.
[[nodiscard]] bool enqueue_workspace_maintenance(jobs::JobQueue& queue, Timestamp at, Timestamp now);

// The handler of `workspace.purge`: queues the successor, then runs the pass.
[[nodiscard]] std::shared_ptr<jobs::JobHandler> workspace_maintenance_handler(ExpiredRowsCleanup expired_rows);

}  // namespace rux
