// open_local_mode: turns a data folder into the running service of the Local
// organisation. It opens and migrates the database, prepares the blob and search
// folders, wires the stores and the application state, repairs what an earlier run
// left half done, starts the background tasks, makes sure the organisation, its owner
// and its default space exist, mints the owner's session and builds the router.
//
// The steps run strictly in order, each after the previous one has finished:
//
//    1 per-launch key           32 random bytes; the installation and data keys of this
//                               process, kept in memory only
//    2 configuration            the desktop's fixed values
//    3 blobs                    `blobs` and its `.staging` (emptied) made; fatal when not
//    4 database                 `rux.sqlite3` opened and migrated; fatal on any failure
//    5 stores                   SQLite and in-memory handles wired into Stores
//    6 seed packages            the kept ones imported
//    7 job queue                over the job store and an in-memory transport
//    8 data keys                refused when DATA_KEY_KMS_KEY_ID is set at all
//   10 application state        assembled once, shared by everything after
//   11 search folder            stale layouts cleared, `schema-2/orgs` made
//   12 housekeeping             purge, job recovery, claim repair, orphan blobs
//   15 jobs                     the desktop's job kinds registered, the worker spawned
//   16 Local organisation       found, or created with its owner; its default space ensured
//   17 owner's session          minted
//   18 router                   built over the state; the model client installed
//
// (9, 13 and 14, the outgoing clients, the participants backfill and the space-deletion
// sweeper, and the event relay of 15 belong to subsystems not built yet.) A failure stops the sequence and
// answers its cause; what it had built is dropped, except the background tasks already
// spawned, which hold their own references. A later run repeats only idempotent work.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <mutex>
#include <string>
#include <vector>

#include "base/random.hpp"
#include "base/sleeper.hpp"
#include "base/time.hpp"
#include "core/packages/seed_check.hpp"
#include "local/local_seed.hpp"
#include "local/owner_session.hpp"

namespace rux {
struct AppState;
class ModelClient;
class TimerQueue;
namespace fulltext {
class TextExtractor;
}
namespace http {
class ApiRouter;
}
}  // namespace rux

namespace rux::local {

class BackgroundTasks;

// The text every failed start is reported under, followed by its cause.
inline constexpr std::string_view kStartFailed = "the Local organisation didn't start: ";

// A built-in space package as the caller read and checked it, and whether it is
// installed.
struct LocalSeedPackage {
  packages::SeedPackage package;
  bool install = true;
};

struct LocalStartInputs {
  std::filesystem::path data_root;
  std::vector<LocalSeedPackage> seed_packages;
  EnvLookup env = process_environment();
  std::shared_ptr<const Clock> clock = SystemClock::shared();
  std::shared_ptr<Random> random = SystemRandom::shared();
  std::shared_ptr<const Sleeper> sleeper = SystemSleeper::shared();
  // The deadlines of requests; none runs requests without a time limit.
  std::shared_ptr<TimerQueue> timers;
  // Requested at shutdown; open answer streams end at once.
  std::shared_ptr<std::stop_source> shutdown;
  // Where the background tasks are spawned; it outlives every LocalMode.
  std::shared_ptr<BackgroundTasks> tasks;
  // The model client built from the local settings; none when no provider key is set.
  std::shared_ptr<const ModelClient> model_client;
  // Turns file versions' bytes into search text; none: no text is extracted (the
  // program passes its own child-process extractor).
  std::shared_ptr<const fulltext::TextExtractor> text_extractor;
};

// The running Local organisation.
struct LocalMode {
  std::shared_ptr<AppState> state;
  std::shared_ptr<const http::ApiRouter> router;
  LocalOrganisation local;

  // The owner's session in use; the request runner renews it.
  [[nodiscard]] OwnerSession owner_session() const {
    std::lock_guard lock(session_mu);
    return session;
  }
  void set_owner_session(OwnerSession s) {
    std::lock_guard lock(session_mu);
    session = std::move(s);
  }

  mutable std::mutex session_mu;
  OwnerSession session;
};

// Blocking. The error is the cause; callers report it after kStartFailed.
[[nodiscard]] std::expected<std::shared_ptr<LocalMode>, std::string> open_local_mode(LocalStartInputs inputs);

// Installs the model client of agent turns: with one, `agent.turn` jobs run; without
// one, the kind is held back and queued turns wait. Called at the end of the start and
// whenever the provider settings or key change.
void set_model_client(LocalMode& mode, std::shared_ptr<const ModelClient> client);

}  // namespace rux::local
