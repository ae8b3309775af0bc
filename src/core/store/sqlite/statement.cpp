#include "core/store/sqlite/statement.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <functional>

#include "core/store/sqlite/sqlite_error.hpp"

namespace rux::store::sqlite {

namespace {

std::string statement_sql(sqlite3_stmt* stmt) {
  const char* sql = sqlite3_sql(stmt);
  return std::string(sql != nullptr ? sql : "");
}

// One statement from `sql`. Text left after it would be silently ignored by SQLite, so
// it is refused: a statement text holds exactly one statement.
StoreResult<sqlite3_stmt*> prepare(sqlite3* db, std::string_view sql, int parameters) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                                    &tail);
  if (rc != SQLITE_OK) return std::unexpected(sqlite_error(db, rc, "preparing " + std::string(sql)));
  const std::string_view rest(tail, static_cast<std::size_t>(sql.data() + sql.size() - tail));
  if (stmt == nullptr || rest.find_first_not_of(" \t\r\n;") != std::string_view::npos) {
    sqlite3_finalize(stmt);
    return std::unexpected(StoreError::backend("not exactly one statement: " + std::string(sql)));
  }
  // The compiler counted ?1 ... ?N; SQLite also counts what the scan does not see.
  if (const int counted = sqlite3_bind_parameter_count(stmt); counted != parameters) {
    sqlite3_finalize(stmt);
    return std::unexpected(StoreError::backend(std::string(sql) + " takes " + std::to_string(counted) +
                                               " parameters, not " + std::to_string(parameters)));
  }
  return stmt;
}

constexpr auto kKeyOrder = std::less<const void*>();

}  // namespace

// ---- Statement ----

Statement::~Statement() {
  if (stmt_ != nullptr) cache_->give_back(stmt_, key_);
}

StoreError Statement::failure(int rc, std::string_view doing) const {
  return sqlite_error(cache_->db(), rc, std::string(doing) + " " + statement_sql(stmt_));
}

StoreResult<void> Statement::bind_text(int index, std::string_view text) {
  // SQLite binds a null pointer as NULL, and an empty view may carry one (a default
  // string_view): an empty text is still a text.
  const char* data = text.data() != nullptr ? text.data() : "";
  const int rc = sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_STATIC, SQLITE_UTF8);
  if (rc != SQLITE_OK) return std::unexpected(failure(rc, "binding"));
  return {};
}

StoreResult<void> Statement::bind_int64(int index, std::int64_t value) {
  const int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) return std::unexpected(failure(rc, "binding"));
  return {};
}

StoreResult<void> Statement::bind_null(int index) {
  const int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) return std::unexpected(failure(rc, "binding"));
  return {};
}

StoreResult<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(failure(rc, "running"));
}

StoreResult<std::int64_t> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
  }
  return sqlite3_changes64(cache_->db());
}

bool Statement::writes() const { return sqlite3_stmt_readonly(stmt_) == 0; }

std::string_view Statement::column_text(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (text == nullptr) return {};
  return std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::int64_t Statement::column_int64(int column) const { return sqlite3_column_int64(stmt_, column); }

bool Statement::column_is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

bool Statement::column_is_text(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_TEXT; }

// ---- StatementCache ----

StatementCache::~StatementCache() {
  for (const Entry& entry : entries_) sqlite3_finalize(entry.stmt);
}

std::vector<StatementCache::Entry>::iterator StatementCache::find(const SqlText* key) {
  return std::lower_bound(entries_.begin(), entries_.end(), key,
                          [](const Entry& e, const SqlText* k) { return kKeyOrder(e.key, k); });
}

StoreResult<Statement> StatementCache::checkout(const SqlText& sql, int parameters) {
  auto it = find(&sql);
  if (it != entries_.end() && it->key == &sql) {
    if (!it->in_use) {
      it->in_use = true;
      return Statement(this, it->stmt, &sql);
    }
    auto own = prepare(db_, sql.text(), parameters);
    if (!own) return std::unexpected(std::move(own.error()));
    return Statement(this, *own, nullptr);
  }
  auto stmt = prepare(db_, sql.text(), parameters);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  entries_.insert(it, Entry{&sql, *stmt, true});
  return Statement(this, *stmt, &sql);
}

void StatementCache::give_back(sqlite3_stmt* stmt, const SqlText* key) {
  if (key == nullptr) {
    sqlite3_finalize(stmt);
    return;
  }
  sqlite3_reset(stmt);
  // The bindings point at the caller's values, which are about to go.
  sqlite3_clear_bindings(stmt);
  if (auto it = find(key); it != entries_.end() && it->key == key) it->in_use = false;
}

std::size_t StatementCache::size() const { return entries_.size(); }

}  // namespace rux::store::sqlite
