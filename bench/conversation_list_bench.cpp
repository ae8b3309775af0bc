// The default chat list of one person: 10,000 chats in a space (every hundredth
// pinned) in a fresh SQLite file, read a page of 25 at a time from the store in list
// order (pinned first, then newest). Figures: the mean time of the first page and of
// the 200th page (resumed from the position the 199th ended at), and their ratio.
//
//   conversation_list_bench [folder]   (default: the temporary folder)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/uuid.hpp"
#include "core/store/conversation_store.hpp"
#include "core/store/sqlite/database.hpp"
#include "core/store/sqlite/sqlite_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"

namespace {

using namespace rux;
using namespace rux::store;
using namespace rux::store::sqlite;
using Steady = std::chrono::steady_clock;

constexpr std::size_t kChats = 10'000;
constexpr std::uint32_t kPage = 25;
constexpr int kRounds = 200;

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(1);
}

double mean_micros(ConversationStore& store, const std::optional<ConversationListAfter>& after) {
  const Steady::time_point start = Steady::now();
  for (int i = 0; i < kRounds; ++i) {
    auto page = store.list_space_conversations_pinned_first("o1", "w1", "u1", after, kPage + 1);
    if (!page || page->empty()) fail("no page");
  }
  return std::chrono::duration<double, std::micro>(Steady::now() - start).count() / kRounds;
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path folder = argc > 1 ? std::filesystem::path(argv[1])
                                                : std::filesystem::temp_directory_path() /
                                                      ("rux-list-bench-" + std::to_string(std::random_device{}()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  auto connection = open_database(folder);
  if (!connection) fail(connection.error().chain_text());
  auto core = SqliteStore::create(std::move(*connection), SystemClock::shared());
  if (!core) fail(core.error().chain_text());
  Stores stores;
  serve_from_sqlite(stores, *core);
  ConversationStore& store = *stores.conversations;

  UuidV7Generator ids(SystemClock::shared(), SystemRandom::shared());
  for (std::size_t i = 0; i < kChats; ++i) {
    ConversationRecord c;
    c.id = ids.next().to_string();
    c.organisation_id = "o1";
    c.user_id = "u1";
    c.workspace_id = "w1";
    c.title = "Chat " + std::to_string(i);
    c.pinned = i % 100 == 0;
    if (!store.put_conversation(c)) fail("write failed");
  }

  std::optional<ConversationListAfter> after;
  for (int page = 1; page < 200; ++page) {
    auto rows = store.list_space_conversations_pinned_first("o1", "w1", "u1", after, kPage);
    if (!rows || rows->size() != kPage) fail("short page");
    after = ConversationListAfter{rows->back().pinned, rows->back().id};
  }
  const double first = mean_micros(store, std::nullopt);
  const double two_hundredth = mean_micros(store, after);
  std::printf("first page %.1f us, 200th page %.1f us, ratio %.2f\n", first, two_hundredth, two_hundredth / first);
  std::filesystem::remove_all(folder);
  return 0;
}
