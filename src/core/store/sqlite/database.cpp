#include "core/store/sqlite/database.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "core/store/sqlite/migrations/migration_scripts.hpp"
#include "core/store/sqlite/sqlite_error.hpp"
#include "core/store/sqlite/sqlite_setup.hpp"

namespace rux::store::sqlite {

namespace {

// Runs one statement without parameters and answers `read` of its first row.
template <class Read>
auto query_one(sqlite3* db, const char* sql, Read read) -> StoreResult<decltype(read(nullptr))> {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(sqlite_error(db, rc, sql));
  rc = sqlite3_step(stmt);
  if (rc != SQLITE_ROW) {
    auto error = std::unexpected(sqlite_error(db, rc, sql));
    sqlite3_finalize(stmt);
    return error;
  }
  auto value = read(stmt);
  sqlite3_finalize(stmt);
  return value;
}

StoreResult<void> execute(sqlite3* db, const std::string& sql, std::string_view doing) {
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(sqlite_error(db, rc, doing));
  return {};
}

// Script `number` and its version change, in one exclusive transaction.
StoreResult<void> apply_script(sqlite3* db, std::int64_t number, std::string_view script) {
  const std::string doing = "applying migration script " + std::to_string(number);
  if (auto begun = execute(db, "BEGIN EXCLUSIVE", doing); !begun) return begun;
  // The version is set in the same transaction, so it never runs ahead of the schema.
  auto applied = execute(db, std::string(script), doing);
  if (applied) applied = execute(db, "PRAGMA user_version = " + std::to_string(number), doing);
  if (applied) applied = execute(db, "COMMIT", doing);
  if (!applied) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return applied;
}

// SQLite takes the path as UTF-8 text.
StoreResult<void> check_path(const std::string& path) {
  if (path.find('\0') != std::string::npos || !is_valid_utf8(path)) {
    return std::unexpected(StoreError::backend("the database path is not valid Unicode text without NUL"));
  }
  return {};
}

// The database file, created empty (a valid new database) for its owner alone, and an
// older file, log or shared-memory file narrowed to its owner. SQLite creates the log
// and the shared-memory file with the database file's permissions.
StoreResult<void> keep_private(const std::filesystem::path& file) {
  if (auto checked = check_path(file.string()); !checked) return checked;
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    return std::unexpected(StoreError::backend("opening " + file.string() + ": " + std::strerror(errno)));
  }
  ::close(fd);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::string name = file.string() + suffix;
    struct stat status {};
    if (::stat(name.c_str(), &status) == 0 && (status.st_mode & 077) != 0) {
      if (::chmod(name.c_str(), status.st_mode & 0700) != 0) {
        return std::unexpected(StoreError::backend("narrowing " + name + " to its owner: " + std::strerror(errno)));
      }
    }
  }
  return {};
}

}  // namespace

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Connection::~Connection() {
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

StoreResult<Connection> open_connection(const std::filesystem::path& file, OpenOptions options) {
  configure_sqlite_once();
  const std::string path = file.string();
  if (auto checked = check_path(path); !checked) return std::unexpected(std::move(checked.error()));
  sqlite3* raw = nullptr;
  // Never a URI: a data folder named "file:abc" holds "file:abc/rux.sqlite3". SQLite may
  // read URIs even without SQLITE_OPEN_URI (a build option), so a relative name that
  // would read as one starts with "./".
  const std::string plain = path.starts_with("file:") ? "./" + path : path;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  const int rc = sqlite3_open_v2(plain.c_str(), &raw, flags, nullptr);
  Connection connection(raw);  // closes a half-open handle on every failure below
  if (rc != SQLITE_OK) return std::unexpected(sqlite_error(raw, rc, "opening " + path));

  sqlite3_busy_timeout(raw, static_cast<int>(options.busy_timeout.count()));
  auto mode = query_one(raw, "PRAGMA journal_mode = WAL", [](sqlite3_stmt* stmt) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    return std::string(text != nullptr ? text : "");
  });
  if (!mode) return std::unexpected(std::move(mode.error()));
  if (!ascii_iequals(*mode, "wal")) {
    return std::unexpected(StoreError::backend(path + " refused WAL mode (journal_mode is " + *mode + ")"));
  }
  if (auto synced = execute(raw, "PRAGMA synchronous = FULL", "setting synchronous to FULL"); !synced) {
    return std::unexpected(std::move(synced.error()));
  }
  return connection;
}

std::int64_t known_schema_version() { return static_cast<std::int64_t>(migration_script_texts().size()); }

StoreResult<void> migrate(Connection& connection, std::span<const std::string_view> scripts) {
  sqlite3* db = connection.get();
  const auto known = static_cast<std::int64_t>(scripts.size());
  auto version = query_one(db, "PRAGMA user_version", [](sqlite3_stmt* stmt) { return sqlite3_column_int64(stmt, 0); });
  if (!version) return std::unexpected(std::move(version.error()));
  const std::int64_t v = *version;
  if (v < 0) {
    return std::unexpected(
        StoreError::backend("the database's schema version " + std::to_string(v) + " is not a count of scripts"));
  }
  if (v > known) {
    return std::unexpected(StoreError::backend("the database is at schema version " + std::to_string(v) +
                                               ", newer than this build knows (" + std::to_string(known) +
                                               "); update Rux to open it"));
  }
  for (std::int64_t k = v + 1; k <= known; ++k) {
    if (auto applied = apply_script(db, k, scripts[static_cast<std::size_t>(k - 1)]); !applied) return applied;
  }
  return {};
}

std::error_code create_data_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return {};
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    if (auto parent = create_data_folder(folder.parent_path())) return parent;
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::error_code(errno, std::generic_category());
  if (!std::filesystem::is_directory(folder, ec)) return ec ? ec : std::make_error_code(std::errc::not_a_directory);
  return {};
}

StoreResult<Connection> open_database(const std::filesystem::path& data_root, OpenOptions options) {
  const std::filesystem::path file = data_root / kDatabaseFileName;
  if (auto kept = keep_private(file); !kept) return std::unexpected(std::move(kept.error()));
  auto connection = open_connection(file, options);
  if (!connection) return connection;
  if (auto migrated = migrate(*connection, migration_script_texts()); !migrated) {
    return std::unexpected(std::move(migrated.error()));
  }
  return connection;
}

}  // namespace rux::store::sqlite
