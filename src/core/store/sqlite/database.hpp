// The Local organisation's database file: opening it with the settings the SQLite
// store relies on, and bringing its schema up to the version this build knows.
//
// The file is `rux.sqlite3` in the data root, for its owner alone. It is opened for
// reading and writing, created when missing, with extended result codes, as a plain
// path (never a URI), and without SQLite's own per-connection mutex: SqliteStore
// gives each connection to one thread at a time. Then: a busy timeout of 5 seconds, the
// write-ahead log (refused if the file system cannot hold one) and full synchronisation.
//
// The schema version is SQLite's `user_version`: the number of migration scripts
// applied. Each missing script runs in its own exclusive transaction together with its
// version change, so an interrupted start leaves the file at the last complete version
// and the next start resumes there. A file from a newer build is refused untouched.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/store/outbox_bell.hpp"
#include "core/store/store_error.hpp"

struct sqlite3;

namespace rux {
class Sleeper;
}

namespace rux::store::sqlite {

inline constexpr std::string_view kDatabaseFileName = "rux.sqlite3";

// An open database connection; closes it when destroyed.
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
  // How many read connections SqliteStore keeps beside its write connection.
  std::size_t read_connections = 8;
  // The waits of a write whose BEGIN finds another process writing; none: real sleeps.
  std::shared_ptr<const Sleeper> sleeper = {};
  // Rung after every committed write that carried outbox events; none: nobody listens.
  std::shared_ptr<OutboxBell> outbox_bell = {};
};

// Opens and configures `file` (busy timeout, WAL, synchronous FULL); runs no migration.
[[nodiscard]] StoreResult<Connection> open_connection(const std::filesystem::path& file, OpenOptions options = {});

// The schema version a fully migrated database has in this build.
[[nodiscard]] std::int64_t known_schema_version();

// Applies the scripts the file lacks, from its `user_version` + 1 to scripts.size().
[[nodiscard]] StoreResult<void> migrate(Connection& connection, std::span<const std::string_view> scripts);

// Creates `folder` and its missing parents for their owner alone (0700); a folder
// that exists already is left as it is.
[[nodiscard]] std::error_code create_data_folder(const std::filesystem::path& folder);

// Opens `rux.sqlite3` in `data_root` and brings it to the known schema version. The file
// (and its log and shared-memory files) is kept readable by its owner alone (0600).
[[nodiscard]] StoreResult<Connection> open_database(const std::filesystem::path& data_root, OpenOptions options = {});

}  // namespace rux::store::sqlite
