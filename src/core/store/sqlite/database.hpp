// The Local organisation's database file: opening it with the settings the SQLite
// store relies on, and bringing its schema up to the version this build knows.
//
// The file is `rux.sqlite3` in the data root. It is opened for reading and writing,
// created when missing, with URI names and extended result codes, and without
// SQLite's own per-connection mutex: SqliteStore serialises every use of the one
// connection behind its own. Then: a busy timeout of 5 seconds, the write-ahead log
// (refused if the file system cannot hold one) and full synchronisation.
//
// The schema version is SQLite's `user_version`: the number of migration scripts
// applied. Each missing script runs in its own exclusive transaction together with its
// version change, so an interrupted start leaves the file at the last complete version
// and the next start resumes there. A file from a newer build is refused untouched.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <utility>

#include "core/store/store_error.hpp"

struct sqlite3;

namespace rux::store::sqlite {

inline constexpr std::string_view kDatabaseFileName = "rux.sqlite3";

// The one open database connection of the process; closes it when destroyed.
class Connection {
 public:
  Connection() = default;
  explicit Connection(sqlite3* db) : db_(db) {}
  Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  [[nodiscard]] sqlite3* get() const { return db_; }
  explicit operator bool() const { return db_ != nullptr; }

 private:
  sqlite3* db_ = nullptr;
};

struct OpenOptions {
  // How long a statement waits for a database that another connection holds locked.
  std::chrono::milliseconds busy_timeout{5000};
};

// Opens and configures `file` (busy timeout, WAL, synchronous FULL); runs no migration.
[[nodiscard]] StoreResult<Connection> open_connection(const std::filesystem::path& file, OpenOptions options = {});

// The schema version a fully migrated database has in this build.
[[nodiscard]] std::int64_t known_schema_version();

// Applies the scripts the file lacks, from its `user_version` + 1 to scripts.size().
[[nodiscard]] StoreResult<void> migrate(Connection& connection, std::span<const std::string_view> scripts);

// Opens `rux.sqlite3` in `data_root` and brings it to the known schema version.
[[nodiscard]] StoreResult<Connection> open_database(const std::filesystem::path& data_root, OpenOptions options = {});

}  // namespace rux::store::sqlite
