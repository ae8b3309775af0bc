// The contract both blob stores keep (one table of cases run over each), then what only
// the file-system store does: key refusal, staging, modes, durability across a kill.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "core/blob/fs_blob_store.hpp"
#include "core/blob/memory_blob_store.hpp"

namespace rux::blob {
namespace {
namespace fs = std::filesystem;

class ScratchFolder {
 public:
  ScratchFolder() {
    std::random_device seed;
    path_ = fs::temp_directory_path() / ("rux-blob-test-" + std::to_string(seed()) + "-" + std::to_string(seed()));
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

BodyChunk bytes(std::string s) { return SharedBytes(std::move(s)); }

// Reads a body to its end; an error chunk is written as "!<error>".
std::string drain(BlobBody& body, std::vector<std::size_t>* sizes = nullptr) {
  std::string out;
  while (auto chunk = body.next()) {
    if (!*chunk) return out + "!" + chunk->error();
    if (sizes) sizes->push_back((*chunk)->size());
    out += (*chunk)->view();
  }
  return out;
}

std::string read_all(BlobStore& store, std::string_view key) {
  auto object = store.get(key, std::nullopt);
  if (!object) return "<" + object.error().text() + ">";
  return drain(*object->body);
}

// Each store behind the interface, fresh per test.
struct StoreMaker {
  const char* name;
  std::shared_ptr<BlobStore> (*make)(const fs::path& scratch);
};
const StoreMaker kStores[] = {
    {"memory", [](const fs::path&) -> std::shared_ptr<BlobStore> { return std::make_shared<MemoryBlobStore>(); }},
    {"fs", [](const fs::path& scratch) -> std::shared_ptr<BlobStore> { return *FsBlobStore::open(scratch / "blobs"); }},
};

void PrintTo(const StoreMaker& maker, std::ostream* out) { *out << maker.name; }

class BlobContract : public ::testing::TestWithParam<StoreMaker> {
 protected:
  ScratchFolder scratch_;
  std::shared_ptr<BlobStore> store_ = GetParam().make(scratch_.path());
};

TEST_P(BlobContract, PutChecksTheAnnouncedLengthAndKeepsOldContentOnFailure) {
  ASSERT_EQ(store_->put("k/v", body_of_bytes("old"), std::nullopt), 3u);
  struct Case {
    std::vector<std::string> chunks;
    std::optional<std::uint64_t> expected;
    BlobResult<std::uint64_t> want;
  };
  const Case cases[] = {
      {{}, 5, std::unexpected(BlobError::length_mismatch(5, 0))},
      {{"ab", "cd"}, 3, std::unexpected(BlobError::length_mismatch(3, 4))},
      {{"ab"}, 3, std::unexpected(BlobError::length_mismatch(3, 2))},
  };
  for (const auto& c : cases) {
    std::vector<BodyChunk> chunks;
    for (const auto& s : c.chunks) chunks.push_back(bytes(s));
    EXPECT_EQ(store_->put("k/v", body_of_chunks(std::move(chunks)), c.expected), c.want);
    EXPECT_EQ(read_all(*store_, "k/v"), "old");
  }
  std::vector<BodyChunk> broken;
  broken.push_back(bytes("ne"));
  broken.push_back(std::unexpected(std::string("connection reset")));
  const auto failed = store_->put("k/v", body_of_chunks(std::move(broken)), std::nullopt);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "reading the body failed: connection reset");
  EXPECT_EQ(read_all(*store_, "k/v"), "old");

  EXPECT_EQ(store_->put("k/v", body_of_chunks({}), 0), 0u);
  EXPECT_EQ(read_all(*store_, "k/v"), "");
}

TEST_P(BlobContract, RangesAreServedClampedOrNotAtAll) {
  ASSERT_TRUE(store_->put("ten", body_of_bytes("0123456789"), 10));
  ASSERT_TRUE(store_->put("empty", body_of_chunks({}), std::nullopt));
  struct Case {
    std::string_view key;
    std::optional<BlobRange> asked;
    std::optional<BlobRange> served;
    std::string_view bytes;
  };
  const Case cases[] = {
      {"ten", std::nullopt, std::nullopt, "0123456789"},
      {"ten", BlobRange{2, 4}, BlobRange{2, 4}, "234"},
      {"ten", BlobRange{8, 100}, BlobRange{8, 9}, "89"},
      {"ten", BlobRange{9, 9}, BlobRange{9, 9}, "9"},
      {"ten", BlobRange{10, 12}, std::nullopt, "0123456789"},
      {"ten", BlobRange{5, 3}, std::nullopt, "0123456789"},
      {"empty", BlobRange{0, 0}, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    auto object = store_->get(c.key, c.asked);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->range, c.served) << c.key;
    EXPECT_EQ(object->size, c.key == "ten" ? 10u : 0u);
    EXPECT_EQ(drain(*object->body), c.bytes);
  }
}

TEST_P(BlobContract, CopyDeleteAndPrefixes) {
  EXPECT_EQ(store_->get("never", std::nullopt).error(), BlobError::not_found());
  EXPECT_EQ(store_->copy("never", "x"), std::unexpected(BlobError::not_found()));
  EXPECT_TRUE(store_->delete_key("never"));

  ASSERT_TRUE(store_->put("a", body_of_bytes("alpha"), std::nullopt));
  ASSERT_TRUE(store_->put("b", body_of_bytes("beta"), std::nullopt));
  ASSERT_TRUE(store_->copy("a", "b"));
  ASSERT_TRUE(store_->delete_key("a"));
  EXPECT_EQ(read_all(*store_, "b"), "alpha");
  EXPECT_EQ(store_->get("a", std::nullopt).error(), BlobError::not_found());

  // A body opened before a write keeps what it opened.
  auto opened = store_->get("b", std::nullopt);
  ASSERT_TRUE(store_->put("b", body_of_bytes("gamma"), std::nullopt));
  EXPECT_EQ(drain(*opened->body), "alpha");

  for (const auto* key : {"p/b/c", "p/bc", "p/x/y", "p/b/d/e"})
    ASSERT_TRUE(store_->put(key, body_of_bytes(key), std::nullopt));
  EXPECT_EQ(store_->delete_prefix("p/b/"), 2u);
  EXPECT_EQ(read_all(*store_, "p/bc"), "p/bc");
  EXPECT_EQ(store_->purge_prefix("p/b"), 1u);
  EXPECT_EQ(read_all(*store_, "p/x/y"), "p/x/y");
  EXPECT_EQ(store_->delete_prefix("nothing/"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Stores, BlobContract, ::testing::ValuesIn(kStores),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadBodyPrefix, StopsAtTheLimit) {
  int pulled = 0;
  struct Counting final : BlobBody {
    int* pulled;
    std::vector<std::string> chunks{"abc", "defg", "hij"};
    std::optional<BodyChunk> next() override {
      if (static_cast<std::size_t>(*pulled) >= chunks.size()) return std::nullopt;
      return bytes(chunks[static_cast<std::size_t>((*pulled)++)]);
    }
  };
  auto body = std::make_unique<Counting>();
  body->pulled = &pulled;
  EXPECT_EQ(read_body_prefix(std::move(body), 5), "abcde");
  EXPECT_EQ(pulled, 2);

  std::vector<BodyChunk> failing;
  failing.push_back(bytes("ab"));
  failing.push_back(std::unexpected(std::string("reset")));
  EXPECT_EQ(read_body_prefix(body_of_chunks(std::move(failing)), 5), std::unexpected(std::string("reset")));
  EXPECT_EQ(read_body_prefix(body_of_bytes("xyz"), 0), "");
}

TEST(MemoryBlobStore, AcceptsAnyKeyAndServesOneSlice) {
  MemoryBlobStore store;
  for (const auto* key : {"../x", "a//b", "", ".staging/x"}) {
    ASSERT_TRUE(store.put(key, body_of_bytes(std::string("v") + key), std::nullopt));
    EXPECT_EQ(read_all(store, key), std::string("v") + key);
  }
  ASSERT_TRUE(store.put("ten", body_of_chunks({bytes("01234"), bytes("56789")}), std::nullopt));
  auto object = store.get("ten", BlobRange{8, 100});
  std::vector<std::size_t> sizes;
  EXPECT_EQ(drain(*object->body, &sizes), "89");
  EXPECT_EQ(sizes, std::vector<std::size_t>{2});
}

// --- the file-system store

TEST(FsBlobStore, RefusesKeysThatAreNotPlainRelativePaths) {
  ScratchFolder scratch;
  auto store = *FsBlobStore::open(scratch.path());
  const std::string_view keys[] = {"a//b", "/a",  "a/", "a/./b", "a/../b", "..", ".staging/x",
                                   "a\\b", "c:x", "",   "a/.b",  std::string_view("a\0b", 3)};
  for (const std::string_view key : keys) {
    const auto refused = store->put(key, body_of_bytes("x"), std::nullopt);
    ASSERT_FALSE(refused) << key;
    EXPECT_EQ(refused.error().kind(), BlobError::Kind::Unavailable);
    EXPECT_TRUE(refused.error().text().ends_with(" is not a valid object key")) << refused.error().text();
    EXPECT_FALSE(store->get(key, std::nullopt));
    EXPECT_FALSE(store->delete_key(key));
    EXPECT_FALSE(store->copy(key, "ok"));
  }
  EXPECT_EQ(key_path("/r", "a/../b").error().text(), R"(object storage is unavailable: "a/../b" is not a valid object key)");
  EXPECT_EQ(key_path("/r", "a/b.txt"), fs::path("/r/a/b.txt"));
  // Nothing was written outside the root, nor anywhere inside it but .staging.
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::is_empty(scratch.path() / ".staging"));
}

TEST(FsBlobStore, WritesPrivateFilesInPrivateFoldersThroughStaging) {
  ScratchFolder scratch;
  const fs::path root = scratch.path() / "blobs";
  auto store = *FsBlobStore::open(root);
  ASSERT_EQ(store->put("orgs/x/files/y", body_of_bytes("content"), 7), 7u);
  for (const auto* folder : {"", "orgs", "orgs/x", "orgs/x/files", ".staging"}) {
    const auto perms = fs::status(root / folder).permissions();
    EXPECT_EQ(perms & fs::perms::all, fs::perms::owner_all) << folder;
  }
  EXPECT_EQ(fs::status(root / "orgs/x/files/y").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(fs::is_empty(root / ".staging"));
  ASSERT_TRUE(store->copy("orgs/x/files/y", "orgs/z"));
  EXPECT_EQ(fs::status(root / "orgs/z").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // A failed put leaves neither the key nor a staged file.
  std::vector<BodyChunk> broken;
  broken.push_back(bytes("half"));
  broken.push_back(std::unexpected(std::string("reset")));
  EXPECT_FALSE(store->put("orgs/x/new", body_of_chunks(std::move(broken)), std::nullopt));
  EXPECT_FALSE(fs::exists(root / "orgs/x/new"));
  EXPECT_TRUE(fs::is_empty(root / ".staging"));

  // Deleting leaves the folders.
  ASSERT_TRUE(store->delete_key("orgs/x/files/y"));
  EXPECT_TRUE(fs::is_directory(root / "orgs/x/files"));
  EXPECT_EQ(store->delete_prefix("orgs/x/"), 0u);
}

TEST(FsBlobStore, StartEmptiesStagingOfFilesOnly) {
  ScratchFolder scratch;
  ASSERT_TRUE(FsBlobStore::open(scratch.path()));
  const fs::path staging = scratch.path() / ".staging";
  std::ofstream(staging / "leftover") << "half a write";
  fs::create_directory(staging / "a-folder");
  ASSERT_TRUE(FsBlobStore::open(scratch.path()));
  EXPECT_FALSE(fs::exists(staging / "leftover"));
  EXPECT_TRUE(fs::is_directory(staging / "a-folder"));
}

TEST(FsBlobStore, ListsKeysWithoutHiddenEntriesOrUnrelatedFolders) {
  ScratchFolder scratch;
  auto store = *FsBlobStore::open(scratch.path());
  for (const auto* key : {"a/b/c", "a/bc", "a/x/y", "b"}) ASSERT_TRUE(store->put(key, body_of_bytes(key), std::nullopt));
  std::ofstream(scratch.path() / "a/.hidden") << "x";
  std::ofstream(scratch.path() / ".staging/staged") << "x";
  using Keys = std::vector<std::string>;
  EXPECT_EQ(list_blob_keys(scratch.path(), ""), (Keys{"a/b/c", "a/bc", "a/x/y", "b"}));
  EXPECT_EQ(list_blob_keys(scratch.path(), "a/b"), (Keys{"a/b/c", "a/bc"}));
  // a/x cannot hold keys under a/b: the walk does not enter it (made unreadable to show it).
  fs::permissions(scratch.path() / "a/x", fs::perms::none);
  EXPECT_EQ(list_blob_keys(scratch.path(), "a/b"), (Keys{"a/b/c", "a/bc"}));
  fs::permissions(scratch.path() / "a/x", fs::perms::owner_all);
  EXPECT_EQ(list_blob_keys(scratch.path() / "missing", ""), Keys{});
}

TEST(FsBlobStore, ABodyEndsWithAnErrorWhenItsFileShrinks) {
  ScratchFolder scratch;
  auto store = *FsBlobStore::open(scratch.path());
  const std::string big(300'000, 'z');
  ASSERT_TRUE(store->put("big", body_of_bytes(big), std::nullopt));
  auto object = store->get("big", std::nullopt);
  ASSERT_TRUE(object);
  auto first = object->body->next();
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->size(), 262'144u);
  fs::resize_file(scratch.path() / "big", 270'000);
  auto second = object->body->next();
  ASSERT_TRUE(second && *second);
  EXPECT_EQ((*second)->size(), 270'000u - 262'144u);
  auto third = object->body->next();
  ASSERT_TRUE(third && !*third);
  EXPECT_EQ(third->error(), "the object is shorter than it was");
  EXPECT_FALSE(object->body->next());
}

// The put answers only once the blob is in place: a process killed right after the
// answer leaves the blob whole for the next start.
TEST(FsBlobStore, ABlobSurvivesAKillRightAfterItsPut) {
  ScratchFolder scratch;
  ASSERT_TRUE(FsBlobStore::open(scratch.path()));
  const std::string content(1'000'000, 'q');
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_fds[0]);
    auto store = FsBlobStore::open(scratch.path());
    const bool stored = store && (*store)->put("orgs/o/files/f", body_of_bytes(content), content.size());
    const char done = stored ? 'y' : 'n';
    (void)!::write(pipe_fds[1], &done, 1);
    for (;;) ::pause();
  }
  ::close(pipe_fds[1]);
  char done = 0;
  ASSERT_EQ(::read(pipe_fds[0], &done, 1), 1);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(pipe_fds[0]);
  ASSERT_EQ(done, 'y');
  EXPECT_TRUE(WIFSIGNALED(status));

  auto reopened = *FsBlobStore::open(scratch.path());
  EXPECT_EQ(read_all(*reopened, "orgs/o/files/f"), content);
  EXPECT_TRUE(fs::is_empty(scratch.path() / ".staging"));
}

}  // namespace
}  // namespace rux::blob
