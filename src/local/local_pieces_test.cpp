// The small pieces of the start-up: the owner's name, the default space's name, the
// search folder, the owner's session, and the orphan-blob sweep.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "base/crypto.hpp"
#include "core/app_state.hpp"
#include "core/blob/fs_blob_store.hpp"
#include "core/store/session_store.hpp"
#include "core/store/sqlite/test_support.hpp"
#include "local/housekeeping.hpp"
#include "local/local_seed.hpp"
#include "local/owner_session.hpp"
#include "local/search_root.hpp"
#include "records/session_record.hpp"

namespace rux::local {
namespace {

using store::sqlite::test_support::ScratchFolder;

TEST(LocalOwnerName, ComesFromUserThenUsernameThenMe) {
  struct Case {
    std::map<std::string, std::string, std::less<>> env;
    std::string name;
  };
  const Case cases[] = {
      {{{"USER", "ana"}, {"USERNAME", "bob"}}, "ana"},
      {{{"USER", "   "}, {"USERNAME", "bob"}}, "bob"},
      {{{"USER", "\t\n"}, {"USERNAME", " "}}, "Me"},
      {{{"USER", "\xff\xfe"}, {"USERNAME", "bob"}}, "bob"},  // not valid UTF-8: as if unset
      {{{"USERNAME", " bob "}}, " bob "},
      {{}, "Me"},
  };
  for (const Case& c : cases) {
    const EnvLookup env = [&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      return it == c.env.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    EXPECT_EQ(local_owner_display_name(env), c.name);
  }
}

TEST(DefaultSpaceName, FollowsTheOrganisationsLocale) {
  const std::pair<std::optional<Locale>, std::string_view> cases[] = {
      {std::nullopt, "General"}, {Locale::En, "General"},   {Locale::De, "Allgemein"}, {Locale::Fr, "Général"},
      {Locale::Es, "General"},   {Locale::It, "Generale"}, {Locale::El, "Γενικά"},    {Locale::Hu, "Általános"},
  };
  for (const auto& [locale, name] : cases) EXPECT_EQ(default_space_name(locale), name);
}

TEST(SearchRoot, ClearsOtherLayoutsAndKeepsTheRest) {
  ScratchFolder folder;
  const auto search = folder.path() / "search";
  std::filesystem::create_directories(search / "schema-1" / "orgs" / "o1");
  std::filesystem::create_directories(search / "schema-2" / "orgs" / "o1");
  std::filesystem::create_directories(search / "orgs" / "o1");
  std::ofstream(search / "checkpoint") << "7";
  std::ofstream(search / "notes.txt") << "mine";
  std::ofstream(search / "schema-2" / "orgs" / "o1" / "index") << "kept";

  auto root = prepare_search_root(search);
  ASSERT_TRUE(root) << root.error();
  EXPECT_EQ(root->root, search / "schema-2");
  std::set<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(search)) left.insert(entry.path().filename());
  EXPECT_EQ(left, (std::set<std::string>{"notes.txt", "schema-2"}));
  EXPECT_TRUE(std::filesystem::exists(search / "schema-2" / "orgs" / "o1" / "index"));

  // A data root without a search folder gets one.
  ASSERT_TRUE(prepare_search_root(folder.path() / "fresh" / "search"));
  EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "fresh" / "search" / "schema-2" / "orgs"));
}

TEST(OwnerSession, IsTheOwnersOnlySessionAndOnlyItsHashIsStored) {
  AppState state;
  auto clock = std::make_shared<ManualClock>(Timestamp{1'800'000'000, 5});
  state.clock = clock;
  state.random = std::make_shared<SeededRandom>(3);
  state.stores = store::Stores::in_memory(clock, clock);
  UserRecord owner = new_user_record(NewUser{.id = "u1", .organisation_id = "o1", .email = "owner@local.invalid",
                                             .display_name = "Me", .role = UserRole::Owner,
                                             .identity = UserIdentity{"local", "subject-1"}},
                                     clock->now());
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(mint_local_session(state, owner));
  clock->set(Timestamp{1'800'000'100, 0});

  auto minted = mint_local_session(state, owner);
  ASSERT_TRUE(minted) << minted.error();
  EXPECT_EQ(minted->minted_at, clock->now());
  ASSERT_TRUE(minted->bearer.starts_with("Bearer "));
  const std::string token = minted->bearer.substr(7);
  EXPECT_EQ(token.size(), 43u);
  EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);

  auto sessions = state.stores.sessions->list_user_sessions("o1", "u1");
  ASSERT_TRUE(sessions);
  ASSERT_EQ(sessions->size(), 1u);
  const SessionRecord& s = sessions->front();
  EXPECT_EQ(s.token_hash, hex_lower(sha256(token)));
  EXPECT_EQ(s.subject, "subject-1");
  EXPECT_EQ(s.auth_method, "local");
  EXPECT_EQ(s.created_at, clock->now());
  EXPECT_EQ(s.expires_at, clock->now().plus_seconds(2'592'000));
}

TEST(FileBlobKey, IsFiveSegmentsUnderAnOrganisationsFiles) {
  const std::pair<std::string_view, bool> cases[] = {
      {"orgs/o1/files/f1/v1", true},    {"orgs/o1/files/f1/v1/extra", false}, {"orgs/o1/files/f1", false},
      {"orgs/o1/avatars/u1/a", false},  {"orgs//files/f1/v1", false},         {"orgs/o1/files/f1/", false},
      {"other/o1/files/f1/v1", false},  {"", false},
  };
  for (const auto& [key, expected] : cases) EXPECT_EQ(is_file_blob_key(key), expected) << key;
}

TEST(OrphanBlobs, OnlyUnreferencedFileBlobsGo) {
  ScratchFolder folder;
  auto blobs = blob::FsBlobStore::open(folder.path() / "blobs");
  ASSERT_TRUE(blobs);
  const std::string keys[] = {"orgs/o1/files/f1/v1", "orgs/o1/files/f2/v1", "orgs/o2/files/f9/v3",
                              "orgs/o1/files/f3/v1/x", "orgs/o1/avatars/u1/a.png"};
  for (const auto& key : keys) ASSERT_TRUE((*blobs)->put(key, blob::body_of_bytes("x"), std::nullopt)) << key;

  auto swept = delete_orphan_blobs(**blobs, (*blobs)->root(), {"orgs/o1/files/f1/v1"});
  ASSERT_TRUE(swept) << swept.error();
  EXPECT_EQ(*swept, 2u);
  auto left = blob::list_blob_keys((*blobs)->root(), "orgs/");
  ASSERT_TRUE(left);
  EXPECT_EQ(*left, (std::vector<std::string>{"orgs/o1/avatars/u1/a.png", "orgs/o1/files/f1/v1",
                                             "orgs/o1/files/f3/v1/x"}));
}

}  // namespace
}  // namespace rux::local
