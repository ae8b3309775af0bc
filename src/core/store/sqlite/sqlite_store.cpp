#include "core/store/sqlite/sqlite_store.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <thread>

#include "core/store/sqlite/record_text.hpp"
#include "core/store/sqlite/sqlite_error.hpp"
#include "core/store/sqlite/unix_nanos.hpp"

namespace rux::store::sqlite {

namespace {

constexpr Sql<0> kBegin{"BEGIN"};
constexpr Sql<0> kBeginImmediate{"BEGIN IMMEDIATE"};
constexpr Sql<0> kCommit{"COMMIT"};
constexpr Sql<0> kRollback{"ROLLBACK"};

constexpr Sql<2> kInsertPendingEmail{"INSERT OR REPLACE INTO pending_emails (id, sealed) VALUES (?1, ?2)"};
constexpr Sql<4> kInsertOutboxEvent{
    "INSERT OR REPLACE INTO outbox (id, shard, created_at_ns, published, body) VALUES (?1, ?2, ?3, 0, ?4)"};

// The tables whose rows expire, in the order the purge visits them.
constexpr Sql<1> kPurgeStatements[] = {
    Sql<1>{"DELETE FROM sessions WHERE expires_ns <= ?1"},
    Sql<1>{"DELETE FROM login_attempts WHERE expires_ns <= ?1"},
    Sql<1>{"DELETE FROM login_flows WHERE expires_ns <= ?1"},
    Sql<1>{"DELETE FROM outbox WHERE expires_ns <= ?1"},
    Sql<1>{"DELETE FROM processed_events WHERE expires_ns <= ?1"},
    Sql<1>{"DELETE FROM jobs WHERE expires_ns <= ?1"},
    Sql<1>{"DELETE FROM unpublished_jobs WHERE expires_ns <= ?1"},
    Sql<1>{"DELETE FROM job_keys WHERE expires_ns <= ?1"},
    Sql<1>{"DELETE FROM leases WHERE expires_ns <= ?1"},
    Sql<1>{"DELETE FROM audit WHERE expires_ns <= ?1"},
    Sql<1>{"DELETE FROM notifications WHERE expires_ns <= ?1"},
};

// Tries of a write whose BEGIN found the write lock taken, before it starts to sleep.
constexpr int kLockWaitYields = 64;

// Then SQLite's own busy-handler steps; the last repeats.
constexpr std::array<std::chrono::milliseconds, 12> kLockWaitSteps = {
    std::chrono::milliseconds(1),  std::chrono::milliseconds(2),  std::chrono::milliseconds(5),
    std::chrono::milliseconds(10), std::chrono::milliseconds(15), std::chrono::milliseconds(20),
    std::chrono::milliseconds(25), std::chrono::milliseconds(25), std::chrono::milliseconds(25),
    std::chrono::milliseconds(50), std::chrono::milliseconds(50), std::chrono::milliseconds(100)};

// How many frames the log gains between two checkpoints.
constexpr int kCheckpointFrames = 1000;

// Reads this thread holds open: a write inside a read (tests do that) must not wait for
// the reads to end.
thread_local int reads_on_this_thread = 0;

}  // namespace

// ---- Read and Tx ----

StoreResult<void> Read::control(const Sql<0>& sql) {
  auto statement = link_.statements.checkout(sql, 0);
  if (!statement) return std::unexpected(std::move(statement.error()));
  return without_count(statement->run());
}

StoreResult<void> Tx::begin(Mode mode) {
  if (auto begun = control(mode == Mode::Immediate ? kBeginImmediate : kBegin); !begun) return begun;
  open_ = true;
  return {};
}

StoreResult<void> Tx::commit() {
  // A failed COMMIT leaves the transaction open; the destructor then rolls it back.
  if (auto committed = control(kCommit); !committed) return committed;
  open_ = false;
  return {};
}

Tx::~Tx() {
  // SQLite may already have rolled back after some failures; then this is a no-op
  // that fails quietly.
  if (open_) (void)control(kRollback);
}

StoreResult<void> Tx::commit_effects(std::span<const OutboxEvent> events) {
  if (events.empty()) return {};
  std::string body;
  body.reserve(128);
  for (const OutboxEvent& event : events) {
    if (event.email) {
      auto written = run(kInsertPendingEmail, event.email->id, event.email->sealed);
      if (!written) return std::unexpected(std::move(written.error()));
    }
    body.clear();
    append_outbox_event_json(body, event);
    // An unpublished event never expires: `expires_ns` stays NULL until the relay
    // marks it published.
    auto written = run(kInsertOutboxEvent, event.id, event.shard, unix_nanos(event.created_at), body);
    if (!written) return std::unexpected(std::move(written.error()));
  }
  return {};
}

// ---- the read pool ----

SqliteStore::ReadLease::ReadLease(SqliteStore& store) : store_(store), reader_(store.take_reader()) {
  ++reads_on_this_thread;
}

SqliteStore::ReadLease::~ReadLease() {
  store_.give_back_reader(reader_, began_);
  --reads_on_this_thread;
}

StoreResult<void> SqliteStore::ReadLease::begin() {
  Read read(reader_.link, *store_.clock_);
  if (auto begun = read.control(kBegin); !begun) return begun;
  began_ = true;
  return {};
}

SqliteStore::Reader* SqliteStore::try_take_reader() {
  // Each thread starts where its last read found a free reader, so threads keep to
  // readers of their own while there are enough.
  thread_local std::size_t start = 0;
  const std::size_t n = readers_.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = (start + i) % n;
    Reader& reader = *readers_[at];
    if (!reader.busy.load(std::memory_order_relaxed) && !reader.busy.exchange(true)) {
      start = at;
      return &reader;
    }
  }
  return nullptr;
}

SqliteStore::Reader& SqliteStore::take_reader() {
  for (;;) {
    Reader* reader = gate_closed_.load() ? nullptr : try_take_reader();
    if (reader == nullptr) {
      std::unique_lock lock(readers_mutex_);
      // Counted before looking again, so a reader given back meanwhile is either found
      // by the look or followed by a notification.
      ++waiting_for_reader_;
      reader_returned_.wait(lock, [&] { return !gate_closed_.load() && (reader = try_take_reader()) != nullptr; });
      --waiting_for_reader_;
    }
    // The gate closes after claiming `busy` or is seen closed here: a drain that found
    // this reader idle is never missed.
    if (!gate_closed_.load()) return *reader;
    release_reader(*reader);
  }
}

void SqliteStore::release_reader(Reader& reader) {
  reader.busy.store(false);
  if (waiting_for_reader_.load() > 0) {
    std::lock_guard lock(readers_mutex_);
    reader_returned_.notify_all();
  }
}

void SqliteStore::give_back_reader(Reader& reader, bool began) {
  if (began) {
    // A snapshot only read: ending it cannot lose anything, but it must end, or the
    // connection would keep reading the old snapshot (and hold the log from resetting).
    Read read(reader.link, *clock_);
    if (!read.control(kCommit)) (void)read.control(kRollback);
  }
  release_reader(reader);
}

// The log can start over only when a checkpoint has copied all of it and no read holds
// a snapshot from before the copy ended. With reads running all the time, some read
// always holds the snapshot before the latest commit, so a checkpoint inside a commit
// never copies all, the log never starts over, and every commit extends the file (a
// longer sync). So once per kCheckpointFrames new frames, the write that passed them,
// holding no lock of the store:
//   1. lets the reads in flight end while new reads wait at the gate (microseconds),
//      so that the reads that start next hold the latest snapshot, which does not stop
//      the copy;
//   2. checkpoints, under the write mutex so that no commit comes between;
//   3. lets the reads that began during the copy end the same way: the reads after
//      them find everything copied and read the database file alone, so the next write
//      starts the log over.
void SqliteStore::drain_reads() {
  std::unique_lock lock(readers_mutex_);
  gate_closed_.store(true);
  ++waiting_for_reader_;
  reader_returned_.wait(lock, [&] {
    return std::none_of(readers_.begin(), readers_.end(), [](const auto& r) { return r->busy.load(); });
  });
  --waiting_for_reader_;
  gate_closed_.store(false);
  reader_returned_.notify_all();
}

void SqliteStore::checkpoint_if_due() {
  // A write inside a read of this thread would wait for itself.
  if (reads_on_this_thread > 0 || !checkpoint_due_.exchange(false)) return;
  drain_reads();
  {
    std::lock_guard lock(write_mutex_);
    int frames = 0;
    (void)sqlite3_wal_checkpoint_v2(writer_->connection.get(), "main", SQLITE_CHECKPOINT_PASSIVE, &frames, nullptr);
    last_checkpoint_frames_ = frames;
  }
  drain_reads();
}

bool SqliteStore::LockWait::sleep() {
  // A read connection of this process that finds the log's index half-updated takes the
  // write lock for a moment to read it again: the first tries only let other threads run.
  if (yields_ < kLockWaitYields) {
    ++yields_;
    std::this_thread::yield();
    return true;
  }
  if (waited_ >= budget_) return false;
  const auto step = kLockWaitSteps[std::min(step_++, kLockWaitSteps.size() - 1)];
  const auto wait = std::min(step, budget_ - waited_);
  sleeper_.sleep_for(wait);
  waited_ += wait;
  return true;
}

// ---- SqliteStore ----

SqliteStore::SqliteStore(Connection writer, std::shared_ptr<const Clock> clock, OpenOptions options)
    : clock_(std::move(clock)),
      sleeper_(options.sleeper != nullptr ? std::move(options.sleeper) : SystemSleeper::shared()),
      busy_timeout_(options.busy_timeout),
      outbox_bell_(std::move(options.outbox_bell)),
      writer_(std::make_unique<Link>(std::move(writer))) {}

StoreResult<std::shared_ptr<SqliteStore>> SqliteStore::create(Connection writer, std::shared_ptr<const Clock> clock,
                                                              OpenOptions options) {
  const char* name = sqlite3_db_filename(writer.get(), "main");
  if (name == nullptr || *name == '\0') {
    return std::unexpected(StoreError::backend("the store needs a database file, not a temporary database"));
  }
  const std::filesystem::path file(name);
  const std::size_t readers = std::max<std::size_t>(options.read_connections, 1);
  // The write connection never waits inside SQLite: under the write mutex a busy
  // handler would sleep with every other write queued behind it. run_write waits
  // instead, with the mutex released.
  sqlite3_busy_timeout(writer.get(), 0);
  std::shared_ptr<SqliteStore> store(new SqliteStore(std::move(writer), std::move(clock), options));
  store->file_ = file;
  // In place of SQLite's own automatic checkpoint, which runs inside every commit once
  // the log holds 1000 frames: see checkpoint_if_due.
  sqlite3_wal_hook(
      store->writer_->connection.get(),
      [](void* self, sqlite3*, const char*, int frames) {
        auto& store = *static_cast<SqliteStore*>(self);
        if (frames < store.last_checkpoint_frames_) store.last_checkpoint_frames_ = 0;  // the log started over
        if (frames - store.last_checkpoint_frames_ >= kCheckpointFrames) store.checkpoint_due_.store(true);
        return SQLITE_OK;
      },
      store.get());
  for (std::size_t i = 0; i < readers; ++i) {
    auto connection = open_connection(file, options);
    if (!connection) return std::unexpected(std::move(connection.error()));
    // A read connection can never write, whatever a statement says.
    if (sqlite3_exec(connection->get(), "PRAGMA query_only = 1", nullptr, nullptr,
                     nullptr) != SQLITE_OK) {
      return std::unexpected(sqlite_error(connection->get(), sqlite3_errcode(connection->get()),
                                          "making a read connection read-only"));
    }
    store->readers_.push_back(std::make_unique<Reader>(std::move(*connection)));
  }
  return store;
}

SqliteStore::~SqliteStore() = default;

StoreResult<std::uint64_t> SqliteStore::purge_expired_rows(std::int64_t now_ns) {
  return write([&](Tx& tx) -> StoreResult<std::uint64_t> {
    std::uint64_t total = 0;
    for (const Sql<1>& purge : kPurgeStatements) {
      auto deleted = tx.run(purge, now_ns);
      if (!deleted) return std::unexpected(std::move(deleted.error()));
      total += static_cast<std::uint64_t>(*deleted);
    }
    return total;
  });
}

}  // namespace rux::store::sqlite
