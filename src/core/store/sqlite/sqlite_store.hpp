// SqliteStore: the SQLite back end's core, under every store interface it serves.
//
// It owns the one connection to the Local organisation's database (opened and
// migrated by database.hpp) behind one mutex, and gives each store operation the same
// two shapes:
//
//   read:  lock -> statements on the LockedConnection -> unlock. No transaction.
//   write: lock -> BEGIN IMMEDIATE -> statements on the Tx -> the write's outbox events
//          and pending e-mails (commit_effects) -> COMMIT -> unlock.
//
// A write that fails anywhere before COMMIT, a Conflict included, rolls back whole:
// neither its rows nor its events are stored. Writes begin IMMEDIATE so that the
// database's write lock is taken up front; a deferred transaction that read first
// could fail half-way when it tried to write while another connection held the lock.
// Only code that holds the lock can reach a LockedConnection or a Tx, so a statement
// cannot run outside its operation's critical section.
//
// Statements of writes (and of the reads that ask for it) come from a cache of 16
// prepared statements, least recently used first out, so a frequent statement is
// prepared once. No SQL is built from input: every text handed to `cached` or `fresh`
// is a constant of the program, and values travel only as bound parameters.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/time.hpp"
#include "core/store/sqlite/database.hpp"
#include "core/store/store_error.hpp"
#include "proto/outbox_event.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace rux::store::sqlite {

class SqliteStore;

// A statement's outcome without its row count, for operations that answer nothing.
inline StoreResult<void> without_count(StoreResult<std::int64_t> outcome) {
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return {};
}

// One prepared statement, checked out for the time of one operation. A cached one goes
// back to the cache, reset, when this is destroyed; a fresh one is finalised.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  ~Statement();

  // Binds every parameter (?1, ?2, ...) in order; the count must match the statement.
  // Texts are copied. An unsigned value beyond the largest signed 64-bit value is bound
  // as that value; an empty optional or std::nullopt binds NULL.
  template <class... Args>
  StoreResult<void> bind_all(const Args&... args) {
    StoreResult<void> result = expect_parameter_count(static_cast<int>(sizeof...(Args)));
    int index = 0;
    (void)(result && ... && (result = bind_value(++index, args)));
    return result;
  }

  // One step: true when a row is ready to read, false when the statement is done.
  [[nodiscard]] StoreResult<bool> step();
  // Steps to the end and answers the number of rows the statement changed.
  [[nodiscard]] StoreResult<std::int64_t> run();

  // Columns of the current row. A text view lasts until the next step.
  [[nodiscard]] std::string_view column_text(int column) const;
  [[nodiscard]] std::int64_t column_int64(int column) const;
  [[nodiscard]] bool column_is_null(int column) const;
  [[nodiscard]] bool column_is_text(int column) const;

 private:
  friend class LockedConnection;
  friend class SqliteStore;
  Statement(sqlite3* db, sqlite3_stmt* stmt, SqliteStore* cache_home, std::string sql);

  template <class T>
  StoreResult<void> bind_value(int index, const T& value) {
    if constexpr (std::is_same_v<T, std::nullopt_t>) {
      return bind_null(index);
    } else if constexpr (requires {
                           value.has_value();
                           *value;
                         }) {
      return value.has_value() ? bind_value(index, *value) : bind_null(index);
    } else if constexpr (std::is_same_v<T, bool>) {
      return bind_int64(index, value ? 1 : 0);
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
      constexpr auto kMax = static_cast<T>(std::numeric_limits<std::int64_t>::max());
      return bind_int64(index, static_cast<std::int64_t>(value > kMax ? kMax : value));
    } else if constexpr (std::is_integral_v<T>) {
      return bind_int64(index, static_cast<std::int64_t>(value));
    } else {
      static_assert(std::is_convertible_v<const T&, std::string_view>, "bind texts, integers or optionals");
      return bind_text(index, std::string_view(value));
    }
  }
  StoreResult<void> expect_parameter_count(int count);
  StoreResult<void> bind_text(int index, std::string_view text);
  StoreResult<void> bind_int64(int index, std::int64_t value);
  StoreResult<void> bind_null(int index);

  sqlite3* db_;
  sqlite3_stmt* stmt_;
  SqliteStore* cache_home_;  // null for a fresh statement
  std::string sql_;          // the cache key, handed back with the statement
};

// The connection while the store's lock is held: what a read works on.
class LockedConnection {
 public:
  LockedConnection(const LockedConnection&) = delete;
  LockedConnection& operator=(const LockedConnection&) = delete;

  // A statement from the cache of 16, prepared on first use.
  [[nodiscard]] StoreResult<Statement> cached(std::string_view sql);
  // A statement prepared for this use only.
  [[nodiscard]] StoreResult<Statement> fresh(std::string_view sql);

  // A statement from the cache with `args` bound, ready to step.
  template <class... Args>
  StoreResult<Statement> bound(std::string_view sql, const Args&... args) {
    auto statement = cached(sql);
    if (!statement) return statement;
    if (auto b = statement->bind_all(args...); !b) return std::unexpected(std::move(b.error()));
    return statement;
  }

  // Prepares `sql` afresh, binds `args` and answers column 0 of the first row as text,
  // or none when there is no row.
  template <class... Args>
  StoreResult<std::optional<std::string>> find_text(std::string_view sql, const Args&... args) {
    auto statement = fresh(sql);
    if (!statement) return std::unexpected(std::move(statement.error()));
    if (auto bound = statement->bind_all(args...); !bound) return std::unexpected(std::move(bound.error()));
    auto row = statement->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::nullopt;
    return std::string(statement->column_text(0));
  }

  // The store's clock: the "now" of expiry checks.
  [[nodiscard]] Timestamp now() const;

 protected:
  friend class SqliteStore;
  explicit LockedConnection(SqliteStore& store) : store_(store) {}
  SqliteStore& store_;
};

// A write transaction on the locked connection. Dropped without a commit, it rolls
// back. Functions that must run inside a write take a Tx&.
class Tx : public LockedConnection {
 public:
  ~Tx();

  // Prepares `sql` through the cache, binds `args` and runs it to the end; answers
  // the number of changed rows.
  template <class... Args>
  StoreResult<std::int64_t> execute_cached(std::string_view sql, const Args&... args) {
    auto statement = cached(sql);
    if (!statement) return std::unexpected(std::move(statement.error()));
    if (auto bound = statement->bind_all(args...); !bound) return std::unexpected(std::move(bound.error()));
    return statement->run();
  }

  // Writes the events of the write, each with its pending e-mail, in list order.
  [[nodiscard]] StoreResult<void> commit_effects(std::span<const OutboxEvent> events);

 private:
  friend class SqliteStore;
  enum class Mode { Immediate, Deferred };
  Tx(SqliteStore& store, Mode mode) : LockedConnection(store), mode_(mode) {}
  StoreResult<void> begin();
  StoreResult<void> commit();

  Mode mode_;
  bool open_ = false;
};

class SqliteStore {
 public:
  // Takes over a connection that open_database has opened and migrated.
  [[nodiscard]] static StoreResult<std::shared_ptr<SqliteStore>> create(Connection connection,
                                                                        std::shared_ptr<const Clock> clock);
  SqliteStore(const SqliteStore&) = delete;
  SqliteStore& operator=(const SqliteStore&) = delete;
  ~SqliteStore();

  // Runs `body(LockedConnection&)` under the lock; answers what it answers.
  template <class F>
  auto read(F&& body) -> std::invoke_result_t<F, LockedConnection&> {
    std::lock_guard lock(mutex_);
    LockedConnection connection(*this);
    return std::forward<F>(body)(connection);
  }

  // Runs `body(Tx&)` under the lock in one BEGIN IMMEDIATE transaction, then writes
  // `events` with their pending e-mails and commits. Any failure rolls everything back.
  template <class F>
  auto write(std::span<const OutboxEvent> events, F&& body) -> std::invoke_result_t<F, Tx&> {
    std::lock_guard lock(mutex_);
    return run_write(Tx::Mode::Immediate, events, std::forward<F>(body));
  }
  template <class F>
  auto write(F&& body) -> std::invoke_result_t<F, Tx&> {
    return write(std::span<const OutboxEvent>(), std::forward<F>(body));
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

 private:
  friend class Statement;
  friend class LockedConnection;
  friend class Tx;
  struct CachedStatement {
    std::string sql;
    sqlite3_stmt* stmt;
  };
  static constexpr std::size_t kStatementCacheSize = 16;

  SqliteStore(Connection connection, std::shared_ptr<const Clock> clock);

  template <class F>
  auto run_write(Tx::Mode mode, std::span<const OutboxEvent> events, F&& body) -> std::invoke_result_t<F, Tx&> {
    using Answer = std::invoke_result_t<F, Tx&>;
    Tx tx(*this, mode);
    if (auto begun = tx.begin(); !begun) return Answer(std::unexpect, std::move(begun.error()));
    Answer answer = std::forward<F>(body)(tx);
    if (!answer) return answer;
    if (auto written = tx.commit_effects(events); !written) return Answer(std::unexpect, std::move(written.error()));
    if (auto committed = tx.commit(); !committed) return Answer(std::unexpect, std::move(committed.error()));
    return answer;
  }

  StoreResult<Statement> checkout(std::string_view sql);
  void give_back(std::string sql, sqlite3_stmt* stmt);
  StoreResult<void> run_control(sqlite3_stmt* stmt, std::string_view doing);

  Connection connection_;
  std::shared_ptr<const Clock> clock_;
  std::mutex mutex_;
  std::vector<CachedStatement> cache_;  // least recently used first
  // Transaction control, prepared once and kept out of the cache.
  sqlite3_stmt* begin_immediate_ = nullptr;
  sqlite3_stmt* begin_deferred_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  sqlite3_stmt* rollback_ = nullptr;
};

}  // namespace rux::store::sqlite
