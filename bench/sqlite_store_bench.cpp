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
// Then reads beside a write: 1, 2, 4 and 8 threads read users by id through the user
// store (each read on a read connection of the store) while one thread writes the same
// single-row transactions in a loop, for `seconds` each. The figures are the reads per
// second, their growth from one thread, the write rate meanwhile (and as a share of the
// store's rate alone, above), and the size of the write-ahead log at the end.
//
//   sqlite_store_bench [folder] [count] [seconds]   (default: the temporary folder, 100000, 3)
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/store/organisation_store.hpp"
#include "core/store/sqlite/database.hpp"
#include "core/store/sqlite/record_text.hpp"
#include "core/store/sqlite/sqlite_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"
#include "core/store/user_store.hpp"
#include "core/store/sqlite/unix_nanos.hpp"

namespace {

using namespace rux;
using namespace rux::store;
using namespace rux::store::sqlite;

constexpr Sql<5> kInsertSession{
    "INSERT INTO sessions (token_hash, organisation_id, user_id, expires_ns, body) VALUES (?1, ?2, ?3, ?4, ?5)"};
constexpr const char* kInsertOutbox =
    "INSERT OR REPLACE INTO outbox (id, shard, created_at_ns, published, body) VALUES (?1, ?2, ?3, 0, ?4)";
constexpr const char* kOrganisation = "0190a1b2-0000-7000-8000-00000000000a";
constexpr const char* kUser = "0190a1b2-0000-7000-8000-00000000000b";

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
  sqlite3_stmt* session = prepare(kInsertSession.text().data());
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

void write_row(SqliteStore& store, const Row& row) {
  auto written = store.write(std::span(&row.event, 1), [&](Tx& tx) {
    return tx.run(kInsertSession, row.token_hash, kOrganisation, kUser, row.expires_ns, row.body);
  });
  if (!written) fail(written.error().chain_text());
}

std::shared_ptr<SqliteStore> fresh_store(const std::filesystem::path& folder) {
  auto store = SqliteStore::create(fresh_database(folder), SystemClock::shared());
  if (!store) fail(store.error().chain_text());
  return *store;
}

double through_store(const std::filesystem::path& folder, const std::vector<Row>& rows) {
  auto store = fresh_store(folder);
  const auto started = std::chrono::steady_clock::now();
  for (const Row& row : rows) write_row(*store, row);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
  return elapsed.count();
}

struct Mixed {
  double reads_per_second;
  double writes_per_second;
};

constexpr std::size_t kUsers = 1000;
std::uint64_t next_hash = 1ull << 60;

std::string user_id(std::size_t i) {
  char id[40];
  std::snprintf(id, sizeof id, "0190a1b2-0000-7000-8000-%012zx", i);
  return id;
}

// `readers` threads read users by id while this thread writes rows like `model` in a loop.
Mixed reads_beside_a_write(SqliteStore& store, UserStore& users, const Row& model, int readers,
                           std::chrono::duration<double> span) {
  std::atomic<bool> running = true;
  std::atomic<std::uint64_t> reads = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < readers; ++t) {
    threads.emplace_back([&, t] {
      std::uint64_t mine = 0;
      std::minstd_rand pick(static_cast<unsigned>(t) + 1);
      std::vector<std::string> ids;
      for (std::size_t i = 0; i < kUsers; ++i) ids.push_back(user_id(i));
      while (running.load(std::memory_order_relaxed)) {
        auto user = users.get_user(kOrganisation, ids[pick() % kUsers]);
        if (!user || !*user) fail(user ? "a user is missing" : user.error().chain_text());
        ++mine;
      }
      reads += mine;
    });
  }
  std::size_t writes = 0;
  Row row = model;
  const auto started = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - started < span) {
    // A hash no earlier write used: the insert refuses a repeat.
    char hash[65];
    std::snprintf(hash, sizeof hash, "%064llx", static_cast<unsigned long long>(++next_hash));
    row.token_hash = hash;
    row.event.id = "0190a1b2-0000-7000-8000-" + row.token_hash.substr(52);
    write_row(store, row);
    ++writes;
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
  running = false;
  for (auto& thread : threads) thread.join();
  return Mixed{static_cast<double>(reads) / elapsed.count(), static_cast<double>(writes) / elapsed.count()};
}

void mixed(const std::filesystem::path& folder, const Row& model, double writes_alone,
           std::chrono::duration<double> span) {
  auto store = fresh_store(folder);
  Stores stores;
  serve_from_sqlite(stores, store);
  const Timestamp now{1'700'000'000, 0};
  OrganisationRecord organisation;
  organisation.id = kOrganisation;
  organisation.slug = "bench";
  organisation.name = "Bench";
  organisation.created_at = organisation.updated_at = now;
  if (auto created = stores.organisations->create_organisation(organisation, {}); !created) {
    fail(created.error().chain_text());
  }
  for (std::size_t i = 0; i < kUsers; ++i) {
    UserRecord user;
    user.id = user_id(i);
    user.organisation_id = kOrganisation;
    set_user_email_and_name(user, "user" + std::to_string(i) + "@example.com", "User " + std::to_string(i));
    user.created_at = user.updated_at = now;
    if (auto created = stores.users->create_user(user, {}); !created) fail(created.error().chain_text());
  }
  double one_thread = 0;
  // The log's size shows whether it starts over while reads never stop.
  std::printf("\nreaders   reads/s  vs 1 thread   writes/s  vs alone   log MB\n");
  for (int readers : {1, 2, 4, 8}) {
    const Mixed m = reads_beside_a_write(*store, *stores.users, model, readers, span);
    if (readers == 1) one_thread = m.reads_per_second;
    std::printf("%7d  %8.0f  %10.2fx  %9.0f  %7.1f%%  %7.1f\n", readers, m.reads_per_second,
                m.reads_per_second / one_thread, m.writes_per_second, 100.0 * m.writes_per_second / writes_alone,
                static_cast<double>(std::filesystem::file_size(folder / "rux.sqlite3-wal")) / 1e6);
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path folder = argc > 1 ? std::filesystem::path(argv[1])
                                          : std::filesystem::temp_directory_path() /
                                                ("rux-sqlite-bench-" + std::to_string(std::random_device{}()));
  const std::size_t count = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 100'000;
  const double seconds = argc > 3 ? std::strtod(argv[3], nullptr) : 3.0;
  const std::vector<Row> rows = make_rows(count);

  const double plain = plain_loop(folder / "plain", rows);
  const double store = through_store(folder / "store", rows);

  std::printf("%zu single-row transactions, one outbox event each, in %s\n", count, folder.c_str());
  std::printf("plain C API loop: %8.3f s  %9.0f tx/s\n", plain, static_cast<double>(count) / plain);
  std::printf("SqliteStore:      %8.3f s  %9.0f tx/s\n", store, static_cast<double>(count) / store);
  std::printf("store / plain:    %8.1f %%\n", 100.0 * plain / store);
  std::fflush(stdout);

  mixed(folder / "mixed", rows.front(), static_cast<double>(count) / store, std::chrono::duration<double>(seconds));
  std::filesystem::remove_all(folder);
  return 0;
}
