// SqliteStore: the SQLite back end's core, under every store interface it serves.
//
// A store file (user_store.cpp is a full example) declares its statements as constants
// (statement.hpp: the text, the parameter count, what a row reads as) and writes each
// operation as a read or a write:
//
//   constexpr Query<UserRecord, 2> kUserById{"a user",
//       "SELECT body FROM users WHERE organisation_id = ?1 AND id = ?2"};
//   constexpr Sql<2> kDeleteUser{"DELETE FROM users WHERE organisation_id = ?1 AND id = ?2"};
//   constexpr Query<UserRecord, 3> kUsersAfter{"a user",
//       "SELECT body FROM users WHERE organisation_id = ?1 AND (?2 IS NULL OR email_lower > ?2) "
//       "ORDER BY email_lower LIMIT ?3"};
//
//   // A read: one(), all() (or rows(), a cursor); the arguments bind to ?1, ?2, ...
//   // and the compiler checks their count.
//   return db().read([&](Read& r) { return r.one(kUserById, organisation_id, user_id); });
//
//   // A write: run() answers the changed rows; one() and all() read inside it.
//   return db().write(events, [&](Tx& tx) { return without_count(tx.run(kDeleteUser, org, id)); });
//
//   // A page: LIMIT one row more than the page holds; page_of() cuts it and sets the cursor.
//   return page_of(db().read([&](Read& r) { return r.all(kUsersAfter, org, page.cursor, page_rows(page)); }),
//                  page, [](const UserRecord& u) { return u.email_lower; });
//
// Filters, counts and pages run in SQL (WHERE, COUNT, LIMIT, counters kept in columns),
// never by decoding every row of an organisation.
//
// Reads run on a small pool of read connections, each read in one snapshot (BEGIN ...
// COMMIT): it sees what was committed when it began, never a write in progress, and it
// never waits for a write (the database is in write-ahead-log mode). A read waits only
// when every read connection is busy, or for the reads in flight to end when a
// checkpoint is due (checkpoint_if_due in the .cpp says why), holding no lock meanwhile.
//
// Writes share the one write connection behind one mutex:
//   lock -> BEGIN IMMEDIATE -> the statements on the Tx -> the write's outbox events and
//   pending e-mails (commit_effects) -> COMMIT -> unlock.
// A write that fails anywhere before COMMIT, a Conflict included, rolls back whole:
// neither its rows nor its events are stored. Writes begin IMMEDIATE so that the
// database's write lock is taken up front; a deferred transaction that read first could
// fail half-way when it tried to write while another connection held the lock. Inside
// this process the write connection is the only writer, so under the mutex nothing waits
// for that lock; another process holding it (or, for a moment, a read of this one that
// found the log's index half-updated) makes BEGIN fail at once, and the write waits
// outside the mutex (a few yields, then sleeps through the injected Sleeper) and tries
// again until the busy timeout has passed, then answers the busy failure, which is
// transient.
//
// Only code inside read() or write() can reach a Read or a Tx, so a statement cannot run
// outside its operation; functions that must run inside a write take a Tx&, functions
// that only read take a Read& and serve both.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "base/sleeper.hpp"
#include "base/time.hpp"
#include "core/store/page.hpp"
#include "core/store/sqlite/database.hpp"
#include "core/store/sqlite/statement.hpp"
#include "core/store/store_error.hpp"
#include "proto/outbox_event.hpp"

namespace rux::store::sqlite {

class SqliteStore;

// A statement's outcome without its row count, for operations that answer nothing.
inline StoreResult<void> without_count(StoreResult<std::int64_t> outcome) {
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return {};
}

// One connection and every statement prepared on it.
struct Link {
  explicit Link(Connection c) : connection(std::move(c)), statements(connection.get()) {}
  Connection connection;
  StatementCache statements;  // finalised before the connection closes
};

// The rows of a query, read one at a time (Read::rows).
template <class Row>
class Rows {
 public:
  // The next row, or none after the last.
  [[nodiscard]] StoreResult<std::optional<Row>> next() { return detail::next_row<Row>(statement_, what_); }

 private:
  friend class Read;
  Rows(Statement statement, std::string_view what) : statement_(std::move(statement)), what_(what) {}
  Statement statement_;
  std::string_view what_;
};

// A connection inside one operation: what a read works on, and the reading half of a Tx.
class Read {
 public:
  Read(const Read&) = delete;
  Read& operator=(const Read&) = delete;

  // The first row, or none. A statement that writes (RETURNING) is run to its end.
  template <class Row, int N, class... Args>
    requires(sizeof...(Args) == N)
  [[nodiscard]] StoreResult<std::optional<Row>> one(const Query<Row, N>& query, const Args&... args) {
    auto statement = bound(query, args...);
    if (!statement) return std::unexpected(std::move(statement.error()));
    auto row = detail::next_row<Row>(*statement, query.what());
    if (row && *row && statement->writes()) {
      if (auto finished = statement->run(); !finished) return std::unexpected(std::move(finished.error()));
    }
    return row;
  }

  // Every row, in order; the first failure fails the whole list.
  template <class Row, int N, class... Args>
    requires(sizeof...(Args) == N)
  [[nodiscard]] StoreResult<std::vector<Row>> all(const Query<Row, N>& query, const Args&... args) {
    auto statement = bound(query, args...);
    if (!statement) return std::unexpected(std::move(statement.error()));
    std::vector<Row> rows;
    for (;;) {
      auto row = detail::next_row<Row>(*statement, query.what());
      if (!row) return std::unexpected(std::move(row.error()));
      if (!*row) return rows;
      rows.push_back(std::move(**row));
    }
  }

  // A cursor over the rows, for reading them without holding them all. The values
  // stay bound while it lives, so they must be named objects, not temporaries.
  template <class Row, int N, class... Args>
    requires(sizeof...(Args) == N)
  [[nodiscard]] StoreResult<Rows<Row>> rows(const Query<Row, N>& query, Args&&... args) {
    static_assert((std::is_lvalue_reference_v<Args> && ...), "a cursor binds named values, not temporaries");
    auto statement = bound(query, args...);
    if (!statement) return std::unexpected(std::move(statement.error()));
    return Rows<Row>(std::move(*statement), query.what());
  }

  // The store's clock: the "now" of expiry checks.
  [[nodiscard]] Timestamp now() const { return clock_.now(); }

 protected:
  friend class SqliteStore;
  Read(Link& link, const Clock& clock) : link_(link), clock_(clock) {}

  template <int N, class... Args>
  StoreResult<Statement> bound(const Sql<N>& sql, const Args&... args) {
    auto statement = link_.statements.checkout(sql, N);
    if (!statement) return statement;
    if (auto b = statement->bind_all(args...); !b) return std::unexpected(std::move(b.error()));
    return statement;
  }
  // Runs a statement without parameters or rows (transaction control).
  StoreResult<void> control(const Sql<0>& sql);

  Link& link_;
  const Clock& clock_;
};

// A write transaction on the write connection. Dropped without a commit, it rolls back.
class Tx : public Read {
 public:
  ~Tx();

  // Runs the statement to its end; answers the number of changed rows.
  template <int N, class... Args>
    requires(sizeof...(Args) == N)
  [[nodiscard]] StoreResult<std::int64_t> run(const Sql<N>& sql, const Args&... args) {
    auto statement = bound(sql, args...);
    if (!statement) return std::unexpected(std::move(statement.error()));
    return statement->run();
  }

  // Writes the events of the write, each with its pending e-mail, in list order.
  [[nodiscard]] StoreResult<void> commit_effects(std::span<const OutboxEvent> events);

 private:
  friend class SqliteStore;
  enum class Mode { Immediate, Deferred };
  Tx(Link& link, const Clock& clock) : Read(link, clock) {}
  StoreResult<void> begin(Mode mode);
  StoreResult<void> commit();

  bool open_ = false;
};

// The rows a page query asks for (its LIMIT): one more than the page holds, so that the
// extra row tells whether another page follows.
[[nodiscard]] inline std::uint64_t page_rows(const PageRequest& page) { return std::uint64_t{page.limit} + 1; }

// The page of rows read with LIMIT page_rows(page): at most `page.limit` of them, and,
// when a row was left over, the next page's cursor taken from the last row kept.
template <class T, class CursorOf>
[[nodiscard]] StoreResult<Page<T>> page_of(StoreResult<std::vector<T>> rows, const PageRequest& page,
                                           CursorOf cursor_of) {
  if (!rows) return std::unexpected(std::move(rows.error()));
  Page<T> out{std::move(*rows), std::nullopt};
  if (out.items.size() > page.limit) {
    out.items.resize(page.limit);
    if (page.limit != 0) out.next_cursor = std::string(cursor_of(out.items.back()));
  }
  return out;
}

// Maps each row of a list, failing as the list fails.
template <class Out, class Row, class F>
[[nodiscard]] StoreResult<std::vector<Out>> mapped(StoreResult<std::vector<Row>> rows, F f) {
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::vector<Out> out;
  out.reserve(rows->size());
  for (Row& row : *rows) out.push_back(f(std::move(row)));
  return out;
}

class SqliteStore {
 public:
  // Takes over the write connection that open_database has opened and migrated, and
  // opens `options.read_connections` read connections to the same file.
  [[nodiscard]] static StoreResult<std::shared_ptr<SqliteStore>> create(Connection writer,
                                                                        std::shared_ptr<const Clock> clock,
                                                                        OpenOptions options = {});
  SqliteStore(const SqliteStore&) = delete;
  SqliteStore& operator=(const SqliteStore&) = delete;
  ~SqliteStore();

  // Runs `body(Read&)` on a read connection, in one snapshot; answers what it answers.
  template <class F>
  auto read(F&& body) -> std::invoke_result_t<F, Read&> {
    using Answer = std::invoke_result_t<F, Read&>;
    ReadLease lease(*this);
    Read read(lease.link(), *clock_);
    if (auto begun = lease.begin(); !begun) return Answer(std::unexpect, std::move(begun.error()));
    return std::forward<F>(body)(read);
  }

  // Runs `body(Tx&)` in one BEGIN IMMEDIATE transaction on the write connection, then
  // writes `events` with their pending e-mails and commits. Any failure rolls
  // everything back.
  template <class F>
  auto write(std::span<const OutboxEvent> events, F&& body) -> std::invoke_result_t<F, Tx&> {
    return run_write(Tx::Mode::Immediate, events, body);
  }
  template <class F>
  auto write(F&& body) -> std::invoke_result_t<F, Tx&> {
    return run_write(Tx::Mode::Immediate, {}, body);
  }

  // Deletes, in one write, every row whose `expires_ns` is at or before `now_ns` from
  // the eleven tables whose rows expire; answers how many went. Rows that never expire
  // (NULL, such as unpublished outbox events) stay.
  [[nodiscard]] StoreResult<std::uint64_t> purge_expired_rows(std::int64_t now_ns);

  // The start-up's repair of claims that outlived what they claimed: a name claim goes
  // when its folder or file is gone, has moved to another parent, or bears a name whose
  // key (`name_key`, the files' name-key rule) is not the claimed one; a version claim
  // goes when no version of that number exists.
  [[nodiscard]] StoreResult<void> repair_claims(const std::function<std::string(std::string_view)>& name_key);

  [[nodiscard]] Timestamp now() const { return clock_->now(); }
  // The database file.
  [[nodiscard]] const std::filesystem::path& file() const { return file_; }

 private:
  // A read connection of the pool, on a cache line of its own.
  struct alignas(64) Reader {
    explicit Reader(Connection connection) : link(std::move(connection)) {}
    std::atomic<bool> busy{false};
    Link link;
  };

  // A read connection taken from the pool for one read, and given back with its
  // snapshot ended.
  class ReadLease {
   public:
    explicit ReadLease(SqliteStore& store);
    ReadLease(const ReadLease&) = delete;
    ReadLease& operator=(const ReadLease&) = delete;
    ~ReadLease();
    [[nodiscard]] Link& link() const { return reader_.link; }
    StoreResult<void> begin();

   private:
    SqliteStore& store_;
    Reader& reader_;
    bool began_ = false;
  };

  // The waits of a write while the database's write lock is taken (by another process,
  // or for a moment by a read of this one): a few yields of the thread, then SQLite's
  // own steps (1 ms, 2 ms, 5 ms ... 100 ms) until the busy timeout is spent.
  class LockWait {
   public:
    LockWait(const Sleeper& sleeper, std::chrono::milliseconds budget) : sleeper_(sleeper), budget_(budget) {}
    // Waits the next step; false, without waiting, once the budget is spent.
    bool sleep();

   private:
    const Sleeper& sleeper_;
    std::chrono::milliseconds budget_;
    std::chrono::milliseconds waited_{0};
    std::size_t step_ = 0;
    int yields_ = 0;
  };

  SqliteStore(Connection writer, std::shared_ptr<const Clock> clock, OpenOptions options);

  template <class F>
  auto run_write(Tx::Mode mode, std::span<const OutboxEvent> events, F& body) -> std::invoke_result_t<F, Tx&> {
    using Answer = std::invoke_result_t<F, Tx&>;
    LockWait wait(*sleeper_, busy_timeout_);
    for (;;) {
      std::optional<StoreError> busy;
      std::optional<Answer> done;
      {
        std::lock_guard lock(write_mutex_);
        Tx tx(*writer_, *clock_);
        if (auto begun = tx.begin(mode); !begun) {
          if (!begun.error().is_transient()) return Answer(std::unexpect, std::move(begun.error()));
          busy = std::move(begun.error());
        } else {
          done.emplace(body(tx));
          if (*done) {
            if (auto written = tx.commit_effects(events); !written) {
              done.emplace(std::unexpect, std::move(written.error()));
            } else if (auto committed = tx.commit(); !committed) {
              done.emplace(std::unexpect, std::move(committed.error()));
            }
          }
        }
      }
      if (done) {
        if (*done) {
          checkpoint_if_due();
          if (outbox_bell_ != nullptr && !events.empty()) outbox_bell_->ring();
        }
        return std::move(*done);
      }
      // Another process holds the database's write lock: wait with the mutex released.
      if (!wait.sleep()) return Answer(std::unexpect, std::move(*busy));
    }
  }

  Reader& take_reader();
  Reader* try_take_reader();
  void release_reader(Reader& reader);
  void give_back_reader(Reader& reader, bool began);
  void drain_reads();
  void checkpoint_if_due();

  std::filesystem::path file_;
  std::shared_ptr<const Clock> clock_;
  std::shared_ptr<const Sleeper> sleeper_;
  std::chrono::milliseconds busy_timeout_;
  std::shared_ptr<OutboxBell> outbox_bell_;

  std::mutex write_mutex_;
  std::unique_ptr<Link> writer_;
  int last_checkpoint_frames_ = 0;  // the log's size at the last checkpoint, under write_mutex_
  std::atomic<bool> checkpoint_due_{false};

  // Taking a reader claims its `busy` flag, no lock: reads on many threads at once do
  // not queue on one mutex. Only a read that finds every reader busy, or the gate
  // closed, waits on the condition variable until a reader comes back or the gate opens.
  std::vector<std::unique_ptr<Reader>> readers_;
  std::atomic<int> waiting_for_reader_{0};
  std::atomic<bool> gate_closed_{false};
  std::mutex readers_mutex_;
  std::condition_variable reader_returned_;
};

}  // namespace rux::store::sqlite
