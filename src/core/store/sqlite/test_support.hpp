// Helpers of the SQLite store's tests: a scratch folder removed afterwards, a migrated
// store over a file in it, and one-line queries for checking what the file holds.
#pragma once

#include <gtest/gtest.h>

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
  auto store = SqliteStore::create(std::move(*connection), std::move(clock));
  if (!store) ADD_FAILURE() << store.error().chain_text();
  return *store;
}

// Column 0 of the first row of a constant query, as an integer (0 when no row).
inline std::int64_t query_int(SqliteStore& store, std::string_view sql) {
  return store.read([&](LockedConnection& connection) -> std::int64_t {
    auto statement = connection.fresh(sql);
    if (!statement) {
      ADD_FAILURE() << statement.error().chain_text();
      return -1;
    }
    auto row = statement->step();
    if (!row) ADD_FAILURE() << row.error().chain_text();
    return row && *row ? statement->column_int64(0) : 0;
  });
}

// Column 0 of the first row of a constant query, as text (empty when no row).
inline std::string query_text(SqliteStore& store, std::string_view sql) {
  auto text = store.read([&](LockedConnection& connection) { return connection.find_text(sql); });
  if (!text) ADD_FAILURE() << text.error().chain_text();
  return text && *text ? **text : std::string();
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

// Runs constant SQL (no parameters) in one write, for setting up a case.
inline void execute(SqliteStore& store, std::string_view sql) {
  auto done = store.write([&](Tx& tx) { return without_count(tx.execute_cached(sql)); });
  if (!done) ADD_FAILURE() << sql << ": " << done.error().chain_text();
}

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
