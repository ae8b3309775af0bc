#include "core/store/sqlite/sqlite_store.hpp"

#include <sqlite3.h>

#include <algorithm>

#include "core/store/sqlite/record_text.hpp"
#include "core/store/sqlite/sqlite_error.hpp"
#include "core/store/sqlite/unix_nanos.hpp"

namespace rux::store::sqlite {

namespace {

// One statement from `sql`. Text left after it would be silently ignored by SQLite, so
// it is refused: a statement text holds exactly one statement.
StoreResult<sqlite3_stmt*> prepare(sqlite3* db, std::string_view sql, bool persistent) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                                    persistent ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, &tail);
  if (rc != SQLITE_OK) return std::unexpected(sqlite_error(db, rc, "preparing " + std::string(sql)));
  const std::string_view rest(tail, static_cast<std::size_t>(sql.data() + sql.size() - tail));
  if (stmt == nullptr || rest.find_first_not_of(" \t\r\n;") != std::string_view::npos) {
    sqlite3_finalize(stmt);
    return std::unexpected(StoreError::backend("not exactly one statement: " + std::string(sql)));
  }
  return stmt;
}

std::string statement_sql(sqlite3_stmt* stmt) {
  const char* sql = sqlite3_sql(stmt);
  return std::string(sql != nullptr ? sql : "");
}

// The tables whose rows expire, in the order the purge visits them. Each statement is
// a constant: only the instant is bound.
constexpr const char* kPurgeStatements[] = {
    "DELETE FROM sessions WHERE expires_ns <= ?1",         "DELETE FROM login_attempts WHERE expires_ns <= ?1",
    "DELETE FROM login_flows WHERE expires_ns <= ?1",      "DELETE FROM outbox WHERE expires_ns <= ?1",
    "DELETE FROM processed_events WHERE expires_ns <= ?1", "DELETE FROM jobs WHERE expires_ns <= ?1",
    "DELETE FROM unpublished_jobs WHERE expires_ns <= ?1", "DELETE FROM job_keys WHERE expires_ns <= ?1",
    "DELETE FROM leases WHERE expires_ns <= ?1",           "DELETE FROM audit WHERE expires_ns <= ?1",
    "DELETE FROM notifications WHERE expires_ns <= ?1",
};

}  // namespace

// ---- Statement ----

Statement::Statement(sqlite3* db, sqlite3_stmt* stmt, SqliteStore* cache_home, std::string sql)
    : db_(db), stmt_(stmt), cache_home_(cache_home), sql_(std::move(sql)) {}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_),
      stmt_(std::exchange(other.stmt_, nullptr)),
      cache_home_(other.cache_home_),
      sql_(std::move(other.sql_)) {}

Statement::~Statement() {
  if (stmt_ == nullptr) return;
  if (cache_home_ != nullptr) {
    sqlite3_reset(stmt_);
    cache_home_->give_back(std::move(sql_), stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
}

StoreResult<void> Statement::expect_parameter_count(int count) {
  const int expected = sqlite3_bind_parameter_count(stmt_);
  if (count == expected) return {};
  return std::unexpected(StoreError::backend(statement_sql(stmt_) + " takes " + std::to_string(expected) +
                                             " parameters, not " + std::to_string(count)));
}

StoreResult<void> Statement::bind_text(int index, std::string_view text) {
  const int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) return std::unexpected(sqlite_error(db_, rc, "binding " + statement_sql(stmt_)));
  return {};
}

StoreResult<void> Statement::bind_int64(int index, std::int64_t value) {
  const int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) return std::unexpected(sqlite_error(db_, rc, "binding " + statement_sql(stmt_)));
  return {};
}

StoreResult<void> Statement::bind_null(int index) {
  const int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) return std::unexpected(sqlite_error(db_, rc, "binding " + statement_sql(stmt_)));
  return {};
}

StoreResult<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(sqlite_error(db_, rc, "running " + statement_sql(stmt_)));
}

StoreResult<std::int64_t> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
  }
  return sqlite3_changes64(db_);
}

std::string_view Statement::column_text(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (text == nullptr) return {};
  return std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::int64_t Statement::column_int64(int column) const { return sqlite3_column_int64(stmt_, column); }

bool Statement::column_is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

bool Statement::column_is_text(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_TEXT; }

// ---- LockedConnection and Tx ----

StoreResult<Statement> LockedConnection::cached(std::string_view sql) { return store_.checkout(sql); }

StoreResult<Statement> LockedConnection::fresh(std::string_view sql) {
  sqlite3* db = store_.connection_.get();
  auto stmt = prepare(db, sql, false);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  return Statement(db, *stmt, nullptr, std::string());
}

Timestamp LockedConnection::now() const { return store_.now(); }

StoreResult<void> Tx::begin() {
  auto* stmt = mode_ == Mode::Immediate ? store_.begin_immediate_ : store_.begin_deferred_;
  if (auto begun = store_.run_control(stmt, "beginning a write"); !begun) return begun;
  open_ = true;
  return {};
}

StoreResult<void> Tx::commit() {
  // A failed COMMIT leaves the transaction open; the destructor then rolls it back.
  if (auto committed = store_.run_control(store_.commit_, "committing a write"); !committed) return committed;
  open_ = false;
  return {};
}

Tx::~Tx() {
  // SQLite may already have rolled back after some failures; then this is a no-op
  // that fails quietly.
  if (open_) (void)store_.run_control(store_.rollback_, "rolling back a write");
}

StoreResult<void> Tx::commit_effects(std::span<const OutboxEvent> events) {
  if (events.empty()) return {};
  std::string body;
  body.reserve(128);
  for (const OutboxEvent& event : events) {
    if (event.email) {
      auto written = execute_cached("INSERT OR REPLACE INTO pending_emails (id, sealed) VALUES (?1, ?2)",
                                    event.email->id, event.email->sealed);
      if (!written) return std::unexpected(std::move(written.error()));
    }
    body.clear();
    append_outbox_event_json(body, event);
    // An unpublished event never expires: `expires_ns` stays NULL until the relay
    // marks it published.
    auto written = execute_cached(
        "INSERT OR REPLACE INTO outbox (id, shard, created_at_ns, published, body) VALUES (?1, ?2, ?3, 0, ?4)",
        event.id, event.shard, unix_nanos(event.created_at), body);
    if (!written) return std::unexpected(std::move(written.error()));
  }
  return {};
}

// ---- SqliteStore ----

SqliteStore::SqliteStore(Connection connection, std::shared_ptr<const Clock> clock)
    : connection_(std::move(connection)), clock_(std::move(clock)) {
  cache_.reserve(kStatementCacheSize + 1);
}

StoreResult<std::shared_ptr<SqliteStore>> SqliteStore::create(Connection connection,
                                                              std::shared_ptr<const Clock> clock) {
  std::shared_ptr<SqliteStore> store(new SqliteStore(std::move(connection), std::move(clock)));
  sqlite3* db = store->connection_.get();
  for (auto [slot, sql] :
       {std::pair{&store->begin_immediate_, "BEGIN IMMEDIATE"}, std::pair{&store->begin_deferred_, "BEGIN"},
        std::pair{&store->commit_, "COMMIT"}, std::pair{&store->rollback_, "ROLLBACK"}}) {
    auto stmt = prepare(db, sql, true);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    *slot = *stmt;
  }
  return store;
}

SqliteStore::~SqliteStore() {
  for (auto& entry : cache_) sqlite3_finalize(entry.stmt);
  for (auto* stmt : {begin_immediate_, begin_deferred_, commit_, rollback_}) sqlite3_finalize(stmt);
}

StoreResult<void> SqliteStore::run_control(sqlite3_stmt* stmt, std::string_view doing) {
  const int rc = sqlite3_step(stmt);
  sqlite3_reset(stmt);
  if (rc != SQLITE_DONE) return std::unexpected(sqlite_error(connection_.get(), rc, doing));
  return {};
}

StoreResult<Statement> SqliteStore::checkout(std::string_view sql) {
  sqlite3* db = connection_.get();
  // Most recently used last; a statement in use is out of the cache, so a second use
  // of the same text meanwhile prepares its own.
  for (auto it = cache_.rbegin(); it != cache_.rend(); ++it) {
    if (it->sql == sql) {
      Statement statement(db, it->stmt, this, std::move(it->sql));
      cache_.erase(std::next(it).base());
      return statement;
    }
  }
  auto stmt = prepare(db, sql, true);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  return Statement(db, *stmt, this, std::string(sql));
}

void SqliteStore::give_back(std::string sql, sqlite3_stmt* stmt) {
  cache_.push_back(CachedStatement{std::move(sql), stmt});
  if (cache_.size() > kStatementCacheSize) {
    sqlite3_finalize(cache_.front().stmt);
    cache_.erase(cache_.begin());
  }
}

StoreResult<std::uint64_t> SqliteStore::purge_expired_rows(std::int64_t now_ns) {
  return write([&](Tx& tx) -> StoreResult<std::uint64_t> {
    std::uint64_t total = 0;
    for (const char* sql : kPurgeStatements) {
      auto statement = tx.fresh(sql);
      if (!statement) return std::unexpected(std::move(statement.error()));
      if (auto bound = statement->bind_all(now_ns); !bound) return std::unexpected(std::move(bound.error()));
      auto deleted = statement->run();
      if (!deleted) return std::unexpected(std::move(deleted.error()));
      total += static_cast<std::uint64_t>(*deleted);
    }
    return total;
  });
}

}  // namespace rux::store::sqlite
