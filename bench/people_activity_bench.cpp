// The activity page of a person's member entries: how much a page deep in the list costs
// against the first one.
//
// One person has `count` member entries in one space (ten per millisecond, so pages
// break inside a millisecond too), beside as many entries of other people and spaces.
// The figures are the mean time of the first page and of the page that follows the
// first `depth` entries, each read `rounds` times through ConversationPeopleStore, and
// their ratio. A keyset page that an index serves costs the same wherever it starts.
//
//   people_activity_bench [folder] [count] [depth] [limit] [rounds]
//   (default: the temporary folder, 100000, 10000, 50, 2000)
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/store/conversation_people_store.hpp"
#include "core/store/sqlite/database.hpp"
#include "core/store/sqlite/sqlite_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"

namespace {

using namespace rux;
using namespace rux::store;
using namespace rux::store::sqlite;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "people_activity_bench: %s\n", what.c_str());
  std::exit(1);
}

// Writes the entries in one transaction on a connection of the bench's own.
void fill(sqlite3* db, long count) {
  auto run = [&](const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db));
  };
  run("BEGIN IMMEDIATE");
  sqlite3_stmt* insert = nullptr;
  if (sqlite3_prepare_v2(db,
                         "INSERT INTO conversation_member_entries (organisation_id, workspace_id, user_id, "
                         "conversation_id, kind, peer_key, notify, last_message_ns) "
                         "VALUES ('o1', ?1, ?2, ?3, 'group', NULL, 'all', ?4)",
                         -1, &insert, nullptr) != SQLITE_OK)
    fail(sqlite3_errmsg(db));
  const std::int64_t start_ns = 1'700'000'000'000'000'000;
  for (long i = 0; i < count; ++i) {
    char conversation[32];
    std::snprintf(conversation, sizeof conversation, "c%08ld", i);
    const std::int64_t ns = start_ns + (i / 10) * 1'000'000;
    for (const char* whose : {"u1", "u2"}) {
      const char* space = whose[1] == '1' ? "s1" : (i % 2 == 0 ? "s1" : "s2");
      sqlite3_bind_text(insert, 1, space, -1, SQLITE_STATIC);
      sqlite3_bind_text(insert, 2, whose, -1, SQLITE_STATIC);
      sqlite3_bind_text(insert, 3, conversation, -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(insert, 4, ns);
      if (sqlite3_step(insert) != SQLITE_DONE) fail(sqlite3_errmsg(db));
      sqlite3_reset(insert);
    }
  }
  sqlite3_finalize(insert);
  run("COMMIT");
  run("ANALYZE");
}

// The mean microseconds of one page read at `cursor`.
double mean_page_micros(ConversationPeopleStore& people, const PageRequest& page, int rounds) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    auto read = people.list_member_entries("o1", "s1", "u1", page);
    if (!read || read->items.size() != page.limit) fail("a page came back short");
  }
  const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / rounds;
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path folder =
      argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path() / "rux-people-bench";
  const long count = argc > 2 ? std::atol(argv[2]) : 100'000;
  const long depth = argc > 3 ? std::atol(argv[3]) : 10'000;
  const std::uint32_t limit = argc > 4 ? static_cast<std::uint32_t>(std::atol(argv[4])) : 50;
  const int rounds = argc > 5 ? std::atoi(argv[5]) : 2000;

  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  auto connection = open_database(folder);
  if (!connection) fail(connection.error().chain_text());
  fill(connection->get(), count);
  auto store = SqliteStore::create(std::move(*connection), std::make_shared<SystemClock>());
  if (!store) fail(store.error().chain_text());
  Stores stores;
  serve_from_sqlite(stores, *store);
  ConversationPeopleStore& people = *stores.conversation_people;

  // The cursor after the first `depth` entries, found by paging there.
  PageRequest deep{std::nullopt, limit};
  for (long seen = 0; seen < depth; seen += limit) {
    auto read = people.list_member_entries("o1", "s1", "u1", deep);
    if (!read || !read->next_cursor) fail("the list ended early");
    deep.cursor = read->next_cursor;
  }

  mean_page_micros(people, PageRequest{std::nullopt, limit}, rounds / 10 + 1);  // warm the caches
  const double first = mean_page_micros(people, PageRequest{std::nullopt, limit}, rounds);
  const double later = mean_page_micros(people, deep, rounds);
  std::printf("member entries: %ld of one person (and as many of others), pages of %u\n", count, limit);
  std::printf("first page:              %8.1f us\n", first);
  std::printf("page after %6ld rows:   %8.1f us  (cursor %s)\n", depth, later, deep.cursor->c_str());
  std::printf("ratio:                   %8.2f\n", later / first);
  std::filesystem::remove_all(folder);
  return 0;
}
