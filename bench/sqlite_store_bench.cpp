// Single-row write transactions through SqliteStore against the same statements run by
// a plain loop on the SQLite C API.
//
// Both sides write `count` transactions, each one `sessions` row and one outbox event,
// into their own freshly migrated file with the same pragmas (WAL, synchronous FULL,
// busy timeout 5 s). The plain loop is the best a hand-written caller would do: every
// statement, BEGIN IMMEDIATE and COMMIT included, prepared once, texts bound without
// copying, and the outbox bodies encoded before the clock starts. The store does what
// every write does: take its lock, begin, bind through its statement cache, encode the
// event, commit. The figure is the store's rate as a share of the plain loop's.
//
//   sqlite_store_bench [folder] [count]    (default: the temporary folder, 100000)
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/store/sqlite/database.hpp"
#include "core/store/sqlite/record_text.hpp"
#include "core/store/sqlite/sqlite_store.hpp"
#include "core/store/sqlite/unix_nanos.hpp"

namespace {

using namespace rux;
using namespace rux::store::sqlite;

constexpr const char* kInsertSession =
    "INSERT INTO sessions (token_hash, organisation_id, user_id, expires_ns, body) VALUES (?1, ?2, ?3, ?4, ?5)";
constexpr const char* kInsertOutbox =
    "INSERT OR REPLACE INTO outbox (id, shard, created_at_ns, published, body) VALUES (?1, ?2, ?3, 0, ?4)";

struct Row {
  std::string token_hash;
  std::string body;
  std::int64_t expires_ns;
  OutboxEvent event;
};

std::vector<Row> make_rows(std::size_t count) {
  std::vector<Row> rows(count);
  const Timestamp start{1'700'000'000, 0};
  for (std::size_t i = 0; i < count; ++i) {
    Row& row = rows[i];
    char hash[65];
    std::snprintf(hash, sizeof hash, "%064zx", i * 2654435761u);
    row.token_hash = hash;
    row.expires_ns = unix_nanos(start.plus_seconds(86'400));
    row.body = R"({"token_hash":")" + row.token_hash +
               R"(","organisation_id":"0190a1b2-0000-7000-8000-00000000000a","user_id":)"
               R"("0190a1b2-0000-7000-8000-00000000000b","created_at":"2023-11-14T22:13:20Z",)"
               R"("expires_at":"2023-11-15T22:13:20Z","last_seen_at":null,"step_up_at":null})";
    OutboxEvent& e = row.event;
    e.id = "0190a1b2-0000-7000-8000-" + std::string(hash).substr(52);
    e.shard = 5;
    e.subject = "rux.events.v1.session.created";
    e.organisation_id = "0190a1b2-0000-7000-8000-00000000000a";
    e.payload.assign(96, 0x2a);
    e.created_at = start.plus_nanos(static_cast<std::int64_t>(i) * 1'000'000);
  }
  return rows;
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

Connection fresh_database(const std::filesystem::path& folder) {
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  auto connection = open_database(folder);
  if (!connection) fail(connection.error().chain_text());
  return std::move(*connection);
}

double plain_loop(const std::filesystem::path& folder, const std::vector<Row>& rows) {
  Connection connection = fresh_database(folder);
  sqlite3* db = connection.get();
  std::vector<std::string> outbox_bodies;
  outbox_bodies.reserve(rows.size());
  for (const Row& row : rows) {
    std::string body;
    append_outbox_event_json(body, row.event);
    outbox_bodies.push_back(std::move(body));
  }
  auto prepare = [&](const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
      fail(sqlite3_errmsg(db));
    }
    return stmt;
  };
  sqlite3_stmt* begin = prepare("BEGIN IMMEDIATE");
  sqlite3_stmt* commit = prepare("COMMIT");
  sqlite3_stmt* session = prepare(kInsertSession);
  sqlite3_stmt* outbox = prepare(kInsertOutbox);
  auto step = [&](sqlite3_stmt* stmt) {
    if (sqlite3_step(stmt) != SQLITE_DONE) fail(sqlite3_errmsg(db));
    sqlite3_reset(stmt);
  };
  auto text = [](sqlite3_stmt* stmt, int index, const std::string& value) {
    sqlite3_bind_text(stmt, index, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
  };
  static const std::string kOrganisation = "0190a1b2-0000-7000-8000-00000000000a";
  static const std::string kUser = "0190a1b2-0000-7000-8000-00000000000b";

  const auto started = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    step(begin);
    text(session, 1, row.token_hash);
    text(session, 2, kOrganisation);
    text(session, 3, kUser);
    sqlite3_bind_int64(session, 4, row.expires_ns);
    text(session, 5, row.body);
    step(session);
    text(outbox, 1, row.event.id);
    sqlite3_bind_int64(outbox, 2, row.event.shard);
    sqlite3_bind_int64(outbox, 3, unix_nanos(row.event.created_at));
    text(outbox, 4, outbox_bodies[i]);
    step(outbox);
    step(commit);
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
  for (sqlite3_stmt* stmt : {begin, commit, session, outbox}) sqlite3_finalize(stmt);
  return elapsed.count();
}

double through_store(const std::filesystem::path& folder, const std::vector<Row>& rows) {
  auto store = SqliteStore::create(fresh_database(folder), SystemClock::shared());
  if (!store) fail(store.error().chain_text());
  const auto started = std::chrono::steady_clock::now();
  for (const Row& row : rows) {
    auto written = (*store)->write(std::span(&row.event, 1), [&](Tx& tx) {
      return tx.execute_cached(kInsertSession, row.token_hash, "0190a1b2-0000-7000-8000-00000000000a",
                               "0190a1b2-0000-7000-8000-00000000000b", row.expires_ns, row.body);
    });
    if (!written) fail(written.error().chain_text());
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
  return elapsed.count();
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path folder = argc > 1 ? std::filesystem::path(argv[1])
                                          : std::filesystem::temp_directory_path() /
                                                ("rux-sqlite-bench-" + std::to_string(std::random_device{}()));
  const std::size_t count = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 100'000;
  const std::vector<Row> rows = make_rows(count);

  const double plain = plain_loop(folder / "plain", rows);
  const double store = through_store(folder / "store", rows);
  std::filesystem::remove_all(folder);

  std::printf("%zu single-row transactions, one outbox event each, in %s\n", count, folder.c_str());
  std::printf("plain C API loop: %8.3f s  %9.0f tx/s\n", plain, static_cast<double>(count) / plain);
  std::printf("SqliteStore:      %8.3f s  %9.0f tx/s\n", store, static_cast<double>(count) / store);
  std::printf("store / plain:    %8.1f %%\n", 100.0 * plain / store);
  return 0;
}
