// The start-up backfill over the hosted setup (organisation o1, no spaces): which
// checkpoints skip it, which run it, and which end it untouched.
#include "core/domain/search/rebuild.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/identity/testing/hosted_setup.hpp"
#include "core/store/sqlite/test_support.hpp"

namespace rux::fulltext {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(SearchBackfill, TheCheckpointDecides) {
  struct Case {
    std::optional<std::string> checkpoint;  // none: no file
    std::string outcome;                     // "skipped", "rebuilt" or the error
  };
  const Case cases[] = {
      {"1\n", "skipped"},
      {"+1", "skipped"},
      {"0", "rebuilt"},
      {"2", "rebuilt"},
      {std::nullopt, "rebuilt"},
      {"-1", "the checkpoint isn't a number"},
      {"", "the checkpoint isn't a number"},
      {"one", "the checkpoint isn't a number"},
      {"18446744073709551616", "the checkpoint isn't a number"},
  };
  for (const Case& c : cases) {
    testing::HostedSetup setup;
    const store::sqlite::test_support::ScratchFolder folder;
    index::SearchIndexes indexes(folder.path());
    if (c.checkpoint) {
      std::ofstream(folder.path() / "checkpoint") << *c.checkpoint;
    }
    auto done = search_backfill(setup.state, indexes);
    const bool rebuilt = fs::exists(folder.path() / "orgs" / "o1" / "current");
    const std::string outcome = !done ? done.error().text() : rebuilt ? "rebuilt" : "skipped";
    EXPECT_EQ(outcome, c.outcome) << c.checkpoint.value_or("(none)");
    if (!done) {
      EXPECT_EQ(read_text(folder.path() / "checkpoint"), *c.checkpoint) << "left as it was";
    } else {
      EXPECT_EQ(read_text(folder.path() / "checkpoint"), c.outcome == "rebuilt" ? "1" : *c.checkpoint);
    }
  }
}

TEST(SearchBackfill, ARebuildTakesTheNextGenerationAndClearsTheOlderOnes) {
  testing::HostedSetup setup;
  const store::sqlite::test_support::ScratchFolder folder;
  index::SearchIndexes indexes(folder.path());
  const fs::path org = folder.path() / "orgs" / "o1";
  for (const char* name : {"g1", "g3", "tmp"}) fs::create_directories(org / name);
  ASSERT_TRUE(rebuild_organisation_index(setup.state, indexes, "o1"));
  EXPECT_EQ(read_text(org / "current"), "g4");
  EXPECT_FALSE(fs::exists(org / "g1"));
  EXPECT_FALSE(fs::exists(org / "g3"));
  EXPECT_TRUE(fs::exists(org / "tmp"));
  auto opened = index::index_open_current(indexes, "o1");
  ASSERT_TRUE(opened);
  EXPECT_EQ((*opened)->dir(), org / "g4");
  EXPECT_EQ(rebuild_organisation_index(setup.state, indexes, "../o1").error().index->kind,
            index::IndexErrorKind::InvalidId);
}

}  // namespace
}  // namespace rux::fulltext
