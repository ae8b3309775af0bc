// Helpers of the SQLite store's tests: a scratch folder removed afterwards, a migrated
// store over a file in it, and a connection of the test's own for checking what the
// file holds (it sees committed data only, as any other connection would).
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "base/time.hpp"
#include "core/store/sqlite/database.hpp"
#include "core/store/sqlite/sqlite_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"
#include "core/store/testing/store_cases.hpp"

namespace rux::store::sqlite::test_support {

class ScratchFolder {
 public:
  ScratchFolder() {
    std::random_device seed;
    path_ = std::filesystem::temp_directory_path() /
            ("rux-sqlite-test-" + std::to_string(seed()) + "-" + std::to_string(seed()));
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::filesystem::path database() const { return path_ / kDatabaseFileName; }

 private:
  std::filesystem::path path_;
};

inline std::shared_ptr<SqliteStore> open_store(const ScratchFolder& folder, std::shared_ptr<const Clock> clock,
                                               OpenOptions options = {}) {
  auto connection = open_database(folder.path(), options);
  if (!connection) ADD_FAILURE() << connection.error().chain_text();
  auto store = SqliteStore::create(std::move(*connection), std::move(clock), std::move(options));
  if (!store) ADD_FAILURE() << store.error().chain_text();
  return *store;
}

// A connection of the test's own to the store's file, for looking at what it committed
// and for setting up a case with SQL the store has no statement for.
class RawConnection {
 public:
  explicit RawConnection(const std::filesystem::path& file) {
    if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) ADD_FAILURE() << "opening " << file;
  }
  explicit RawConnection(const SqliteStore& store) : RawConnection(store.file()) {}
  ~RawConnection() { sqlite3_close(db_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // Column 0 of the first row as an integer (0 when no row), or as text (empty).
  std::int64_t integer(std::string_view sql) const {
    std::int64_t value = 0;
    first_row(sql, [&](sqlite3_stmt* stmt) { value = sqlite3_column_int64(stmt, 0); });
    return value;
  }
  std::string text(std::string_view sql) const {
    std::string value;
    first_row(sql, [&](sqlite3_stmt* stmt) {
      if (const auto* t = sqlite3_column_text(stmt, 0)) value = reinterpret_cast<const char*>(t);
    });
    return value;
  }
  bool try_execute(std::string_view sql) const {
    return sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  void execute(std::string_view sql) const {
    EXPECT_TRUE(try_execute(sql)) << sql << ": " << sqlite3_errmsg(db_);
  }
  [[nodiscard]] sqlite3* get() const { return db_; }

 private:
  template <class Read>
  void first_row(std::string_view sql, Read read) const {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
      return;
    }
    if (sqlite3_step(stmt) == SQLITE_ROW) read(stmt);
    sqlite3_finalize(stmt);
  }
  sqlite3* db_ = nullptr;
};

// Column 0 of the first row of a query, as an integer (0 when no row).
inline std::int64_t query_int(const SqliteStore& store, std::string_view sql) {
  return RawConnection(store).integer(sql);
}

// Column 0 of the first row of a query, as text (empty when no row).
inline std::string query_text(const SqliteStore& store, std::string_view sql) {
  return RawConnection(store).text(sql);
}

// A small outbox event, optionally carrying a pending e-mail.
inline OutboxEvent event(std::string id, std::optional<PendingEmail> email = std::nullopt) {
  OutboxEvent e;
  e.id = std::move(id);
  e.shard = 3;
  e.subject = "rux.events.v1.session.created";
  e.organisation_id = "org-1";
  e.payload = {8, 1};
  e.created_at = Timestamp{1'700'000'000, 250'000'000};
  e.email = std::move(email);
  return e;
}

// Runs SQL without parameters on a connection of the test's own, for setting up a case.
inline void execute(const SqliteStore& store, std::string_view sql) { RawConnection(store).execute(sql); }

// The SQLite store as a back end of the shared store case tables (store/testing/):
// a fresh migrated database in a scratch folder, its interfaces in Stores.
struct SqliteBackEnd {
  explicit SqliteBackEnd(std::shared_ptr<ManualClock> clock) : store(open_store(folder, std::move(clock))) {
    serve_from_sqlite(stores, store);
  }
  ScratchFolder folder;
  std::shared_ptr<SqliteStore> store;
  Stores stores;
  static constexpr testing::StoreTraits kTraits{.sessions_expire = true, .refuses_user_key_changes = false};
};

}  // namespace rux::store::sqlite::test_support
