// The search service over the hosted setup: a space of u1 holding folders, and a back
// end that answers a fixed ranked list, so paging, dropped hits and the scope rules can
// be seen exactly.
#include "core/domain/search/service.hpp"

#include <gtest/gtest.h>

#include "base/page_cursor.hpp"
#include "core/identity/principal.hpp"
#include "core/identity/testing/hosted_setup.hpp"
#include "core/store/content_store.hpp"
#include "core/store/workspace_store.hpp"
#include "index/backend.hpp"

namespace rux::fulltext {
namespace {

// Answers `hits` in order, at most `limit` after `offset`, and records each request.
class ListBackend final : public index::SearchBackend {
 public:
  std::vector<Hit> hits;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> asked;  // offset, limit
  std::expected<Results, std::string> query(std::string_view, const index::SearchRequest& request) override {
    asked.emplace_back(request.offset, request.limit);
    Results r;
    for (std::uint64_t i = request.offset; i < hits.size() && r.hits.size() < request.limit; ++i)
      r.hits.push_back(hits[i]);
    r.more = request.offset + r.hits.size() < hits.size();
    return r;
  }
};

// A query of `q` with the given parts.
SearchQuery query_of(std::string q, std::optional<std::string> kinds = std::nullopt,
                     std::optional<std::string> cursor = std::nullopt,
                     std::optional<std::uint32_t> limit = std::nullopt) {
  SearchQuery query;
  query.q = std::move(q);
  query.kinds = std::move(kinds);
  query.cursor = std::move(cursor);
  query.limit = limit;
  return query;
}

class SearchService : public ::testing::Test {
 protected:
  SearchService() {
    WorkspaceRecord w;
    w.organisation_id = "o1";
    w.id = "w1";
    w.name = "Team space";
    w.colour = "green";
    w.revision = 1;
    w.created_by = "u1";
    WorkspaceMemberRecord member{"o1", "w1", "u1", WorkspaceRole::Editor, JoinedVia::Added, "u1", {}, {},
                                 MemberType::User};
    EXPECT_TRUE(setup_.state.stores.workspaces->create_workspace(w, std::vector{member}, {}));
    setup_.state.search_backend = backend_;
    principal_ = *load_user_principal(setup_.state, std::nullopt, "o1", "u1");
  }

  void add_folder(const std::string& id, const std::string& name) {
    FolderRecord f;
    f.organisation_id = "o1";
    f.workspace_id = "w1";
    f.id = id;
    f.parent_id = "root";
    f.name = name;
    f.created_by = "u1";
    const std::vector<store::ContentChange> changes{store::change::PutFolder{f}};
    EXPECT_TRUE(setup_.state.stores.content->apply_content_changes(changes, {}));
  }
  static Hit folder_hit(const std::string& id, const std::string& space = "w1") {
    Hit h;
    h.id = "folder:" + id;
    h.kind = HitKind::Folder;
    h.workspace_id = space;
    h.entry_id = id;
    return h;
  }

  Result<SearchResults> search(SearchQuery query, std::optional<std::vector<std::string>> scopes = std::nullopt) {
    SearchCaller caller{.principal = &principal_, .key_scopes = std::move(scopes), .stop = {}};
    return run_search(setup_.state, caller, "o1", query, 0);
  }

  testing::HostedSetup setup_;
  std::shared_ptr<ListBackend> backend_ = std::make_shared<ListBackend>();
  Principal principal_;
};

TEST_F(SearchService, APageCountsTheHitsItConsumed) {
  // 40 ranked hits: every eighth is a folder that no longer exists, and one lies in a
  // space the caller cannot see.
  for (int i = 0; i < 40; ++i) {
    const std::string id = "f" + std::to_string(i);
    if (i % 8 == 3) {
      backend_->hits.push_back(folder_hit(id));
    } else if (i == 6) {
      backend_->hits.push_back(folder_hit(id, "elsewhere"));
    } else {
      add_folder(id, "Plan " + std::to_string(i));
      backend_->hits.push_back(folder_hit(id));
    }
  }
  auto page = search(query_of("plan", std::nullopt, encode_cursor("+0"), 20));
  ASSERT_TRUE(page) << page.error().message;
  ASSERT_EQ(page->items.size(), 20u);
  EXPECT_EQ(backend_->asked, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 40}}));
  // Hits 3, 6, 11 and 19 were dropped: the 20th item is hit 23.
  EXPECT_EQ(page->items.back().id, "f23");
  EXPECT_EQ(page->items.front().path, "Team space");
  EXPECT_EQ(page->items.front().space_id, "w1");
  EXPECT_EQ(page->next_cursor, encode_cursor("24"));

  backend_->asked.clear();
  auto rest = search(query_of("plan", std::nullopt, page->next_cursor, 20));
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->items.size(), 14u);
  EXPECT_EQ(rest->next_cursor, std::nullopt);
  EXPECT_EQ(backend_->asked, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{24, 40}}));
}

TEST_F(SearchService, BatchesOfDroppedHitsAreCappedPerRequest) {
  for (int i = 0; i < 500; ++i) backend_->hits.push_back(folder_hit("gone" + std::to_string(i)));
  add_folder("kept", "Plan kept");
  backend_->hits.push_back(folder_hit("kept"));
  auto page = search(query_of("plan", std::nullopt, std::nullopt, 10));
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->items.empty());
  EXPECT_EQ(backend_->asked.size(), static_cast<std::size_t>(kMaxBatches));
  EXPECT_EQ(backend_->asked[1].first, 20u);
  EXPECT_EQ(page->next_cursor, encode_cursor(std::to_string(kMaxBatches * 20)));
}

TEST_F(SearchService, NamesThatNoLongerMatchAreDropped) {
  add_folder("a", "Archive");
  backend_->hits = {folder_hit("a")};
  auto page = search(query_of("reports"));
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->items.empty());
  EXPECT_EQ(search(query_of("archive"))->items.size(), 1u);
}

TEST_F(SearchService, RequestChecksAndKeyScopes) {
  struct Case {
    SearchQuery query;
    std::optional<std::vector<std::string>> scopes;
    std::string error;  // empty: answered
  };
  using Scopes = std::vector<std::string>;
  const Case cases[] = {
      {query_of("   "), std::nullopt, "422 q must have 1-200 characters"},
      {query_of(" " + std::string(200, 'x') + " "), std::nullopt, ""},
      {query_of(std::string(201, 'x')), std::nullopt, "422 q must have 1-200 characters"},
      {query_of("x", std::nullopt, std::nullopt, 51), std::nullopt, "422 limit must be 1-50"},
      {query_of("x", "file, message"), std::nullopt, ""},
      {query_of("x", "files"), std::nullopt,
       "422 kinds lists file, folder, file_content, conversation or message"},
      {query_of("x", std::nullopt, "%%"), std::nullopt, "422 invalid cursor"},
      {query_of("x", "message"), Scopes{"files:read"}, "403 search needs files:read or conversations:read"},
      {query_of("x"), Scopes{"spaces:read"}, "403 search needs files:read or conversations:read"},
      {query_of("x", "message"), Scopes{"conversations:write"}, ""},
      {query_of("x"), Scopes{"files:write"}, ""},
  };
  for (const Case& c : cases) {
    auto answer = search(c.query, c.scopes);
    const std::string got =
        answer ? std::string() : std::to_string(answer.error().status) + " " + answer.error().message;
    EXPECT_EQ(got, c.error) << c.query.q.substr(0, 10) << " " << c.query.kinds.value_or("");
  }
  setup_.state.search_backend = nullptr;
  EXPECT_EQ(search(query_of("x")).error().code, "search_unavailable");
}

TEST(SearchHighlights, ByteOffsetsBecomeUtf16Units) {
  const std::string cafe = "caf\xC3\xA9";       // café: é is two bytes, one unit
  const std::string smile = "a\xF0\x9F\x98\x80" "b";  // an emoji: four bytes, two units
  struct Case {
    const std::string* text;
    std::uint64_t bytes;
    std::uint32_t units;
  };
  const Case cases[] = {
      {&cafe, 3, 3}, {&cafe, 5, 4}, {&cafe, 4, 0}, {&cafe, 0, 0}, {&cafe, 99, 4},
      {&smile, 1, 1}, {&smile, 5, 3}, {&smile, 2, 0}, {&smile, 6, 4},
  };
  for (const Case& c : cases) EXPECT_EQ(utf16_offset(*c.text, c.bytes), c.units) << *c.text << " " << c.bytes;
}

}  // namespace
}  // namespace rux::fulltext
