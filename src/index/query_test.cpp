#include "index/query.hpp"

#include <random>
#include <set>

#include "base/unicode_text.hpp"

#include <gtest/gtest.h>

#include "index/index_internal.hpp"
#include "index/testing/temp_dir.hpp"

namespace rux::index {
namespace {

using testing::TempDir;
constexpr std::int64_t kNow = 1'700'000'000;
constexpr std::int64_t kDay = 86'400;

TEST(QueryText, ParsingSplitsWordsPhrasesAndExclusions) {
  struct Case {
    std::string text;
    std::vector<std::string> words, phrases, excluded;
    bool prefix;
  } cases[] = {
      {"inv", {"inv"}, {}, {}, true},
      {"inv ", {"inv"}, {}, {}, false},
      {"report -old", {"report"}, {}, {"old"}, true},  // the prefix is the last positive word's
      {"- a", {"-", "a"}, {}, {}, true},
      {"\"annual report\" q3", {"q3"}, {"annual report"}, {}, true},
      {"q3 \"annual report\"", {"q3"}, {"annual report"}, {}, false},
      {"a \"  \" b", {"a", "b"}, {}, {}, true},
      {"a \"open b", {"a", "open", "b"}, {}, {}, true},
      {"-old", {}, {}, {"old"}, false},
      {"x\u00A0y", {"x", "y"}, {}, {}, true},  // any Unicode white space separates
      {"", {}, {}, {}, false},
  };
  for (const auto& c : cases) {
    const ParsedQuery p = parse_search_text(c.text);
    EXPECT_EQ(p.words, c.words) << c.text;
    EXPECT_EQ(p.phrases, c.phrases) << c.text;
    EXPECT_EQ(p.excluded, c.excluded) << c.text;
    EXPECT_EQ(p.last_word_prefix, c.prefix) << c.text;
  }
}

TEST(QueryText, FuzzyDistancesAndAlignment) {
  EXPECT_EQ(fuzzy_distance("abc"), 0u);
  EXPECT_EQ(fuzzy_distance("abcd"), 1u);
  EXPECT_EQ(fuzzy_distance("ééééééé"), 1u);  // characters, not bytes
  EXPECT_EQ(fuzzy_distance("abcdefgh"), 2u);
  const std::tuple<std::u32string, std::u32string, std::uint32_t> cases[] = {
      {U"invoice", U"invoce", 1}, {U"invoice", U"invoiec", 1}, {U"ca", U"abc", 3},  // no edit of a swapped pair
      {U"kitten", U"sitting", 3}, {U"", U"ab", 2},           {U"same", U"same", 0}};
  for (const auto& [a, b, d] : cases) EXPECT_EQ(osa_distance(a, b, 5), d);
  EXPECT_EQ(osa_distance(U"abcdef", U"zzzzzz", 2), 3u);  // gives up past the limit
}

TEST(QueryText, FreshnessHalvesEveryNinetyDays) {
  EXPECT_DOUBLE_EQ(freshness_factor(kNow, kNow), 1.3);
  EXPECT_DOUBLE_EQ(freshness_factor(kNow - 90 * kDay, kNow), 1.15);
  EXPECT_DOUBLE_EQ(freshness_factor(kNow + kDay, kNow), 1.3);  // the future counts as now
  EXPECT_DOUBLE_EQ(freshness_factor(std::nullopt, kNow), 1.3);
  EXPECT_NEAR(freshness_factor(0, kNow), 1.0, 1e-6);
}

TEST(QueryText, LocalMatchingFollowsTheSameRules) {
  const std::vector<std::string> texts = {"Invoice 2024", "Annual report"};
  const std::pair<std::string, bool> cases[] = {
      {"inv", true},           {"inv ", false},         {"invoce ", true},  // local matching is always fuzzy
      {"\"annual report\"", true}, {"\"report annual\"", false}, {"report -old", true},
      {"report -annual", false}, {"-old", false},
      {"!!!", true},  // a word without tokens counts as matching   {"reports ", true},  // by the stem
      {"2024 zzz", false},
  };
  for (const auto& [q, matches] : cases) {
    SearchRequest r;
    r.q = q;
    EXPECT_EQ(text_matches_query(r, texts), matches) << q;
  }
}

// An index with a few documents, searched as the reader of space w1.
class Search : public ::testing::Test {
 protected:
  void SetUp() override {
    index_ = *index_open_dir(tmp_.path() / "g1");
    index_->detector = [](std::string_view) { return std::optional<DetectedLanguage>(DetectedLanguage{"en", 1}); };
  }

  IndexDocument document(std::string id, std::string title, std::string body = "") {
    IndexDocument d;
    d.id = std::move(id);
    d.kind = DocumentKind::File;
    d.workspace_id = "w1";
    d.readers = {{ReaderKind::Space, "w1"}};
    d.title = std::move(title);
    d.body = std::move(body);
    d.updated_at = kNow;
    return d;
  }
  void add(const IndexDocument& d) { ASSERT_TRUE(index_upsert_document(*index_, d).has_value()); }
  void commit() { ASSERT_TRUE(index_commit(*index_).has_value()); }

  SearchRequest request(std::string q) {
    SearchRequest r;
    r.q = std::move(q);
    r.readers = {{ReaderKind::Space, "w1"}};
    r.limit = 50;
    return r;
  }
  Results search(const SearchRequest& r) {
    auto results = index_search(*index_, r, kNow);
    EXPECT_TRUE(results.has_value()) << results.error().message;
    return results.value_or(Results{});
  }
  std::vector<std::string> ids(const SearchRequest& r) {
    std::vector<std::string> out;
    for (const auto& h : search(r).hits) out.push_back(h.id);
    return out;
  }
  std::vector<std::string> ids(std::string q) { return ids(request(std::move(q))); }

  TempDir tmp_;
  std::shared_ptr<OrgIndex> index_;
};

TEST_F(Search, WordsPrefixesFuzzyFallbackPhrasesAndExclusions) {
  add(document("file:inv", "Invoice 2024", "paid in march"));
  add(document("file:rep", "the annual report", "figures of the year"));
  add(document("file:rev", "report annual", "old numbers"));
  add(document("file:old", "old report", ""));
  commit();
  using V = std::vector<std::string>;
  EXPECT_EQ(ids("inv"), V{"file:inv"});
  EXPECT_EQ(ids("inv "), V{});  // three letters: no prefix, no fuzzy clause
  EXPECT_EQ(ids("invoce"), V{"file:inv"});  // fewer than 5 exact hits: fuzzy, one edit
  EXPECT_EQ(ids("invoiec 2024"), V{"file:inv"});  // a swap is one edit
  EXPECT_EQ(ids("\"annual report\""), V{"file:rep"});
  EXPECT_EQ(ids("report -old"), V{"file:rep"});  // old in a body or a title excludes
  EXPECT_EQ(ids("-old"), V{});
  V stemmed = ids("reports ");  // the stem meets report in the English title field
  std::sort(stemmed.begin(), stemmed.end());
  EXPECT_EQ(stemmed, (V{"file:old", "file:rep", "file:rev"}));
  EXPECT_EQ(ids("   "), V{});
  EXPECT_EQ(ids(std::string(40, 'a')), V{});
}

TEST_F(Search, StemmedFieldsMatchInflectedForms) {
  add(document("file:run", "Running shoes", ""));
  commit();
  EXPECT_EQ(ids("runs "), std::vector<std::string>{"file:run"});
}

TEST_F(Search, ReadersTrashAndFiltersDecideWhatIsSeen) {
  IndexDocument mine = document("file:1", "budget plan");
  mine.author = "u1";
  mine.updated_at = kNow - 10;
  add(mine);
  IndexDocument trashed = document("file:2", "budget draft");
  trashed.trashed = true;
  add(trashed);
  IndexDocument other = document("message:c:m", "budget talk");
  other.kind = DocumentKind::Message;
  other.workspace_id = "w2";
  other.readers = {{ReaderKind::Space, "w2"}, {ReaderKind::User, "u9"}};
  other.updated_at = kNow;
  add(other);
  commit();
  using V = std::vector<std::string>;
  EXPECT_EQ(ids("budget"), V{"file:1"});
  SearchRequest r = request("budget");
  r.readers = {{ReaderKind::User, "u9"}, {ReaderKind::Space, "w1"}};
  EXPECT_EQ(ids(r).size(), 2u);
  r.readers.push_back({ReaderKind::Space, "w2"});
  r.kinds = {DocumentKind::Message};
  EXPECT_EQ(ids(r), V{"message:c:m"});
  r.kinds = {};
  r.workspace_id = "w1";
  EXPECT_EQ(ids(r), V{"file:1"});
  r.workspace_id.reset();
  r.author = "u1";
  EXPECT_EQ(ids(r), V{"file:1"});
  r.author.reset();
  r.from = kNow - 10;
  r.to = kNow;  // excluded
  EXPECT_EQ(ids(r), V{"file:1"});
  r.from = kNow;
  r.to.reset();
  EXPECT_EQ(ids(r), V{"message:c:m"});
  r.from.reset();
  r.readers.clear();
  EXPECT_EQ(ids(r), V{});
  r = request("budget");
  r.q = "\"budget draft\"";  // only the trashed document has it
  EXPECT_EQ(ids(r), V{});
}

TEST_F(Search, PagesCollectOneMoreThanTheyShow) {
  for (int i = 0; i < 31; ++i) add(document("file:" + std::to_string(i), "memo " + std::to_string(i)));
  commit();
  SearchRequest r = request("memo");
  r.offset = 20;
  r.limit = 10;
  Results page = search(r);
  EXPECT_EQ(page.hits.size(), 10u);
  EXPECT_TRUE(page.more);
  ASSERT_TRUE(index_delete_document(*index_, "file:0").has_value());
  commit();
  page = search(r);
  EXPECT_EQ(page.hits.size(), 10u);
  EXPECT_FALSE(page.more);
  r.limit = 0;
  EXPECT_TRUE(search(r).hits.empty());
  r.offset = UINT64_MAX;  // figures from a caller never wrap around
  r.limit = UINT64_MAX;
  page = search(r);
  EXPECT_TRUE(page.hits.empty());
  EXPECT_FALSE(page.more);
}

TEST_F(Search, FreshnessRanksTheNewerOfEqualDocumentsFirstButNotInRecentOrder) {
  IndexDocument old_one = document("file:old", "roadmap");
  old_one.updated_at = kNow - 90 * kDay;
  add(old_one);  // first: the engine's order alone would put it first
  IndexDocument new_one = document("file:new", "roadmap");
  add(new_one);
  IndexDocument newest_other = document("file:x", "other");
  newest_other.updated_at = kNow + 5;
  add(newest_other);
  commit();
  const Results relevance = search(request("roadmap"));
  ASSERT_EQ(relevance.hits.size(), 2u);
  EXPECT_EQ(relevance.hits[0].id, "file:new");
  EXPECT_NEAR(relevance.hits[0].score / relevance.hits[1].score, 1.3 / 1.15, 1e-5);

  SearchRequest recent = request("roadmap");
  recent.sort = SortOrder::Recent;
  const Results by_time = search(recent);
  ASSERT_EQ(by_time.hits.size(), 2u);
  EXPECT_EQ(by_time.hits[0].id, "file:new");
  EXPECT_EQ(by_time.hits[0].score, static_cast<float>(kNow));
  EXPECT_EQ(by_time.hits[1].score, static_cast<float>(kNow - 90 * kDay));

  SearchRequest near = request("roadmap");
  IndexDocument elsewhere = old_one;
  elsewhere.workspace_id = "w7";
  add(elsewhere);
  commit();
  near.near_workspace_id = "w7";  // 1.15 * 1.5 beats 1.3
  EXPECT_EQ(search(near).hits.at(0).id, "file:old");
}

TEST_F(Search, HitsCarryStoredFieldsAndSnippetsOfTheirField) {
  IndexDocument message = document("message:c1:m1", "Weekly sync", "We agreed to move the launch to Friday.");
  message.kind = DocumentKind::Message;
  message.conversation_id = "c1";
  message.message_id = "m1";
  message.author = "u1";
  message.edited_at = kNow - 5;
  message.revision = 3;
  add(message);
  add(document("file:f", "Launch checklist.pdf", "launch"));
  IndexDocument empty_body = document("content:e", "launch notes", "");
  empty_body.kind = DocumentKind::FileContent;
  add(empty_body);
  commit();
  Results results = search(request("launch "));
  ASSERT_EQ(results.hits.size(), 3u);
  for (const Hit& hit : results.hits) {
    if (hit.kind == DocumentKind::FileContent) {
      EXPECT_FALSE(hit.snippet.has_value());  // its snippet field, the body, is empty
      continue;
    }
    ASSERT_TRUE(hit.snippet.has_value()) << hit.id;
    if (hit.kind == DocumentKind::Message) {
      EXPECT_EQ(hit.snippet->text, "We agreed to move the launch to Friday.");
      ASSERT_EQ(hit.snippet->highlights.size(), 1u);
      EXPECT_EQ(hit.snippet->highlights[0], (Highlight{22, 28}));
      EXPECT_EQ(hit.conversation_id, "c1");
      EXPECT_EQ(hit.message_id, "m1");
      EXPECT_EQ(hit.author, "u1");
      EXPECT_EQ(hit.edited_at, kNow - 5);
      EXPECT_EQ(hit.revision, 3u);
      EXPECT_EQ(hit.updated_at, kNow);
    } else {
      EXPECT_EQ(hit.snippet->text, "Launch checklist.pdf");  // file hits show their title
      EXPECT_EQ(hit.snippet->highlights, (std::vector<Highlight>{{0, 6}}));
    }
  }
  // A long body is cut to 160 characters around the rarest terms.
  std::string body;
  for (int i = 0; i < 40; ++i) body += "filler words here ";
  body += "the zebra appears";
  IndexDocument longer = document("content:z", "zoo", body);
  longer.kind = DocumentKind::FileContent;
  add(longer);
  commit();
  results = search(request("zebra "));
  ASSERT_EQ(results.hits.size(), 1u);
  const Snippet& s = *results.hits[0].snippet;
  EXPECT_LE(s.text.size(), 160u);
  ASSERT_EQ(s.highlights.size(), 1u);
  EXPECT_EQ(s.text.substr(s.highlights[0].start, s.highlights[0].end - s.highlights[0].start), "zebra");
}

TEST_F(Search, ADocumentWithoutAKindFailsTheSearch) {
  {
    Xapian::WritableDatabase db(index_->dir().string(), Xapian::DB_OPEN);
    Xapian::Document d;
    d.add_boolean_term(keyword_term(prefix::kReaders, "ws:w1"));
    d.add_term("Tbroken");
    StoredFields fields;
    fields.id = "file:broken";
    d.set_data(encode_stored(fields));
    db.add_document(d);
    db.commit();
  }
  add(document("file:ok", "fine"));
  commit();  // moves the readers on
  auto results = index_search(*index_, request("broken"), kNow);
  ASSERT_FALSE(results.has_value());
  EXPECT_EQ(results.error().kind, IndexErrorKind::Corrupt);
  EXPECT_EQ(results.error().message, "the index is corrupt: a document without a kind");
}

TEST_F(Search, ExpansionIsCappedAndStopsWhenTheCallerGivesUp) {
  for (int i = 0; i < 100; ++i) add(document("file:" + std::to_string(i), "ab" + std::to_string(1000 + i)));
  add(document("file:inv", "invoice"));
  commit();
  SearchRequest r = request("ab");
  r.limit = 200;
  EXPECT_EQ(search(r).hits.size(), kMaxExpansionTerms);

  std::stop_source stopped;
  stopped.request_stop();
  SearchRequest fuzzy = request("invoce");
  EXPECT_EQ(ids(fuzzy), std::vector<std::string>{"file:inv"});
  fuzzy.stop = stopped.get_token();
  EXPECT_TRUE(ids(fuzzy).empty());  // no expansion once the caller has gone
}

}  // namespace
}  // namespace rux::index

namespace rux::index {
namespace {

// The vocabulary walk prunes whole branches of the sorted term list; an exhaustive
// alignment of every term is the oracle it must agree with.
TEST(FuzzyTerms, AgreeWithAnExhaustiveAlignment) {
  std::mt19937 rng(5);
  const std::u32string alphabet = U"abcdé";
  std::set<std::string> words;
  while (words.size() < 1500) {
    std::string w;
    const int length = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < length; ++i) append_utf8(w, alphabet[rng() % alphabet.size()]);
    words.insert(w);
  }
  Vocabulary vocabulary;
  for (const auto& w : words) {
    vocabulary.terms.push_back(w);
    vocabulary.frequencies.push_back(1);
  }
  auto chars = [](std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) out.push_back(next_scalar(s, i));
    return out;
  };
  int compared = 0;
  for (int round = 0; round < 300; ++round) {
    std::string token;
    const int length = 3 + static_cast<int>(rng() % 6);
    for (int i = 0; i < length; ++i) append_utf8(token, alphabet[rng() % alphabet.size()]);
    const std::uint32_t distance = 1 + rng() % 2;
    const bool as_prefix = rng() % 2;
    const std::u32string want = chars(token);
    std::set<std::string> expected;
    for (const auto& w : words) {
      const std::u32string term = chars(w);
      bool match = osa_distance(want, term, distance) <= distance;
      for (std::size_t k = 0; as_prefix && !match && k <= term.size(); ++k)
        match = osa_distance(want, term.substr(0, k), distance) <= distance;
      if (match) expected.insert("T" + w);
    }
    if (expected.size() > kMaxExpansionTerms) continue;
    const auto found = fuzzy_terms(vocabulary, "T", token, distance, as_prefix, {});
    EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), expected)
        << token << " distance " << distance << (as_prefix ? " as prefix" : "");
    ++compared;
  }
  EXPECT_GT(compared, 100);
}

}  // namespace
}  // namespace rux::index
