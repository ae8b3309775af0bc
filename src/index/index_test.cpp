#include "index/index.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "index/index_internal.hpp"
#include "index/query.hpp"
#include "index/testing/temp_dir.hpp"

namespace rux::index {
namespace {

using testing::TempDir;

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

IndexDocument doc(std::string id, std::string title, std::string body = "") {
  IndexDocument d;
  d.id = std::move(id);
  d.kind = DocumentKind::File;
  d.workspace_id = "w1";
  d.readers = {{ReaderKind::Space, "w1"}};
  d.title = std::move(title);
  d.body = std::move(body);
  d.updated_at = 1'700'000'000;
  return d;
}

std::vector<std::string> find_ids(OrgIndex& index, std::string q) {
  SearchRequest r;
  r.q = std::move(q);
  r.readers = {{ReaderKind::Space, "w1"}};
  r.limit = 50;
  auto results = index_search(index, r, 1'700'000'000);
  EXPECT_TRUE(results.has_value());
  std::vector<std::string> ids;
  if (results)
    for (const auto& h : results->hits) ids.push_back(h.id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

TEST(IndexStorage, FirstOpenCreatesGenerationOneAndCurrent) {
  TempDir tmp;
  SearchIndexes indexes(tmp.path());
  auto index = index_open_current(indexes, "org_1");
  ASSERT_TRUE(index.has_value()) << index.error().message;
  const auto org = tmp.path() / "orgs" / "org_1";
  EXPECT_EQ(read_file(org / "current"), "g1");
  EXPECT_TRUE(std::filesystem::is_directory(org / "g1"));
  EXPECT_FALSE(std::filesystem::exists(org / "current.tmp"));
  EXPECT_EQ((*index)->dir(), org / "g1");
  EXPECT_TRUE(find_ids(**index, "anything").empty());
  // The registry hands out the same open index.
  EXPECT_EQ(index_open_current(indexes, "org_1")->get(), index->get());
}

TEST(IndexStorage, CurrentNamesTheGenerationInUse) {
  TempDir tmp;
  const auto org = tmp.path() / "orgs" / "o";
  std::filesystem::create_directories(org);
  std::ofstream(org / "current") << "g3\n";
  SearchIndexes indexes(tmp.path());
  auto index = index_open_current(indexes, "o");
  ASSERT_TRUE(index.has_value()) << index.error().message;
  EXPECT_EQ((*index)->dir(), org / "g3");
  EXPECT_TRUE(std::filesystem::exists(org / "g3" / "iamglass"));  // a missing folder gets an empty index
  EXPECT_FALSE(std::filesystem::exists(org / "g1"));
}

TEST(IndexStorage, OrganisationIdsThatCannotNameAFolderAreRefused) {
  TempDir tmp;
  SearchIndexes indexes(tmp.path());
  for (const std::string& id : {std::string(129, 'a'), std::string("a.b"), std::string("a/b"), std::string(""),
                               std::string(".."), std::string("é")}) {
    auto index = index_open_current(indexes, id);
    ASSERT_FALSE(index.has_value()) << id;
    EXPECT_EQ(index.error().kind, IndexErrorKind::InvalidId);
    EXPECT_EQ(index.error().message, "not a valid id: " + id);
  }
  EXPECT_TRUE(check_index_org_id(std::string(128, 'Z')).has_value());
  EXPECT_TRUE(check_index_org_id("a-b_9").has_value());
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "orgs"));
}

TEST(IndexStorage, GenerationNames) {
  const std::pair<std::string_view, std::optional<std::uint64_t>> cases[] = {
      {"g1", 1}, {"g+7", 7}, {"g007", 7}, {"g18446744073709551615", UINT64_MAX}, {"g18446744073709551616", {}},
      {"g", {}}, {"g+", {}}, {"g-", {}},  {"g-1", {}},  {"g 1", {}}, {"G1", {}}, {"g1x", {}}, {"", {}}};
  for (const auto& [text, value] : cases) EXPECT_EQ(parse_generation_name(text), value) << text;
}

TEST(IndexStorage, CheckpointIsTheBareNumberWrittenAtomically) {
  TempDir tmp;
  ASSERT_TRUE(index_write_checkpoint(tmp.path(), 1).has_value());
  ASSERT_TRUE(index_write_checkpoint(tmp.path(), 18).has_value());
  EXPECT_EQ(read_file(tmp.path() / "checkpoint"), "18");
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "checkpoint.tmp"));
  auto failed = index_write_checkpoint(tmp.path() / "missing", 1);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind, IndexErrorKind::Io);
  EXPECT_TRUE(failed.error().message.starts_with("index files: "));
}

TEST(IndexStorage, AnIndexStoredWithAnotherSchemaIsRefused) {
  TempDir tmp;
  {
    Xapian::WritableDatabase db(tmp.path().string(), Xapian::DB_CREATE_OR_OPEN | Xapian::DB_BACKEND_GLASS);
    std::string schema = schema_text();
    schema.erase(schema.find("revision"), schema.find('\n', schema.find("revision")) - schema.find("revision") + 1);
    db.set_metadata(std::string(kSchemaKey), schema);
    db.commit();
  }
  auto index = index_open_dir(tmp.path());
  ASSERT_FALSE(index.has_value());
  EXPECT_EQ(index.error().kind, IndexErrorKind::Engine);
  EXPECT_TRUE(index.error().message.starts_with("index: "));
  EXPECT_EQ(build_index_schema().size(), kSchemaFieldCount);
}

TEST(IndexWriting, WritesAreUnseenUntilCommitAndReplaceById) {
  TempDir tmp;
  auto index = *index_open_dir(tmp.path() / "g1");
  ASSERT_TRUE(index_commit(*index).has_value());  // nothing written: nothing to do
  EXPECT_FALSE(index->has_writer());

  ASSERT_TRUE(index_upsert_document(*index, doc("file:1", "quarterly budget")).has_value());
  ASSERT_TRUE(index_upsert_document(*index, doc("file:1", "annual forecast")).has_value());
  EXPECT_TRUE(find_ids(*index, "forecast").empty());
  ASSERT_TRUE(index_commit(*index).has_value());
  EXPECT_EQ(find_ids(*index, "forecast"), std::vector<std::string>{"file:1"});
  EXPECT_TRUE(find_ids(*index, "budget").empty());

  // Another thread's reader sees the same committed state.
  std::vector<std::string> seen;
  std::thread([&] { seen = find_ids(*index, "forecast"); }).join();
  EXPECT_EQ(seen, std::vector<std::string>{"file:1"});

  ASSERT_TRUE(index_delete_document(*index, "file:1").has_value());
  EXPECT_EQ(find_ids(*index, "forecast").size(), 1u);
  ASSERT_TRUE(index_close_writer(*index).has_value());
  EXPECT_FALSE(index->has_writer());
  EXPECT_TRUE(find_ids(*index, "forecast").empty());
}

TEST(IndexWriting, DeletingAConversationScopeKeepsOtherConversations) {
  TempDir tmp;
  auto index = *index_open_dir(tmp.path() / "g1");
  for (const auto& [id, conversation] : std::vector<std::pair<std::string, std::string>>{
           {"conversation:c1", "c1"}, {"message:c1:m1", "c1"}, {"message:c1:m2", "c1"}, {"message:c2:m1", "c2"}}) {
    IndexDocument d = doc(id, "standup notes");
    d.kind = id.starts_with("message") ? DocumentKind::Message : DocumentKind::Conversation;
    d.conversation_id = conversation;
    ASSERT_TRUE(index_upsert_document(*index, d).has_value());
  }
  ASSERT_TRUE(index_delete_scope(*index, {DeleteScopeKind::Conversation, "c1"}).has_value());
  ASSERT_TRUE(index_commit(*index).has_value());
  EXPECT_EQ(find_ids(*index, "standup"), std::vector<std::string>{"message:c2:m1"});
}

TEST(IndexWriting, KeywordValuesLongerThanATermStillMatch) {
  TempDir tmp;
  auto index = *index_open_dir(tmp.path() / "g1");
  IndexDocument d = doc("file:" + std::string(400, 'x'), "ledger");
  d.workspace_id = std::string(300, 'w');
  d.readers = {{ReaderKind::Space, d.workspace_id}};
  ASSERT_TRUE(index_upsert_document(*index, d).has_value());
  ASSERT_TRUE(index_commit(*index).has_value());
  SearchRequest r;
  r.q = "ledger";
  r.readers = d.readers;
  r.workspace_id = d.workspace_id;
  r.limit = 5;
  auto results = index_search(*index, r, 0);
  ASSERT_TRUE(results.has_value());
  ASSERT_EQ(results->hits.size(), 1u);
  EXPECT_EQ(results->hits[0].id, d.id);
}

TEST(IndexWriting, GreekTextFillsTheGreekFieldsWhateverTheHint) {
  TempDir tmp;
  auto index = *index_open_dir(tmp.path() / "g1");
  IndexDocument d = doc("file:gr", "Οι συναντήσεις", "Οι συναντήσεις της ομάδας γίνονται κάθε Δευτέρα");
  d.language = 1;  // the organisation says German
  ASSERT_TRUE(index_upsert_document(*index, d).has_value());
  IndexDocument g = doc("file:de", "zz", "zz");
  g.language = 1;
  index->detector = [](std::string_view) { return std::optional<DetectedLanguage>(); };
  ASSERT_TRUE(index_upsert_document(*index, g).has_value());
  ASSERT_TRUE(index_commit(*index).has_value());
  Xapian::Database db(index->dir().string());
  auto has_prefix = [&](const std::string& id, const std::string& prefix) {
    const auto docid = *db.postlist_begin(keyword_term(prefix::kId, id));
    const auto doc = db.get_document(docid);
    for (auto t = doc.termlist_begin(); t != doc.termlist_end(); ++t)
      if ((*t).starts_with(prefix)) return true;
    return false;
  };
  EXPECT_TRUE(has_prefix("file:gr", "XTEL"));
  EXPECT_TRUE(has_prefix("file:gr", "XBEL"));
  EXPECT_FALSE(has_prefix("file:gr", "XBDE"));
  EXPECT_TRUE(has_prefix("file:de", "XBDE"));  // no answer from detection: the hint
}

TEST(IndexWriting, TrimClosesOnlyTheLeastRecentlyWrittenWritersBeyondSixteen) {
  TempDir tmp;
  SearchIndexes indexes(tmp.path());
  std::vector<std::shared_ptr<OrgIndex>> opened;
  for (int i = 0; i < 17; ++i) {
    opened.push_back(*index_open_current(indexes, "org" + std::to_string(i)));
  }
  // Written in the order 5, then the others, so 5 is the least recent.
  ASSERT_TRUE(index_upsert_document(*opened[5], doc("file:a", "x")).has_value());
  for (int i = 0; i < 16; ++i) {
    if (i == 5) continue;
    ASSERT_TRUE(index_upsert_document(*opened[i], doc("file:a", "x")).has_value());
  }
  ASSERT_TRUE(index_trim_writers(indexes).has_value());  // 16 open: none closed
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(opened[i]->has_writer()) << i;
  ASSERT_TRUE(index_upsert_document(*opened[16], doc("file:a", "x")).has_value());
  ASSERT_TRUE(index_trim_writers(indexes).has_value());
  for (int i = 0; i < 17; ++i) EXPECT_EQ(opened[i]->has_writer(), i != 5) << i;
  EXPECT_EQ(find_ids(*opened[5], "x"), std::vector<std::string>{"file:a"});  // closing committed it
}

TEST(IndexWriting, SubtreeReindexWalksInOrderAndStopsAtTheFirstError) {
  TempDir tmp;
  auto index = *index_open_dir(tmp.path() / "g1");
  ASSERT_TRUE(index_upsert_document(*index, doc("folder:sub", "old name")).has_value());
  std::vector<std::string> calls;
  SubtreeSource source;
  source.walk = [](std::string_view) {
    return IndexResult<std::vector<SubtreeEntry>>(
        std::vector<SubtreeEntry>{{false, "f1"}, {true, "sub"}, {false, "f2"}, {false, "bad"}, {false, "f3"}});
  };
  source.reindex_file = [&](OrgIndex&, std::string_view id) -> IndexResult<> {
    calls.emplace_back(id);
    if (id == "bad") return std::unexpected(IndexError::engine("disk full"));
    return {};
  };
  source.folder_document = [&](std::string_view id) -> IndexResult<std::optional<IndexDocument>> {
    calls.push_back("folder " + std::string(id));
    return doc("folder:sub", "new name");
  };
  auto walked = search_reindex_subtree(*index, source, "top");
  ASSERT_FALSE(walked.has_value());
  EXPECT_EQ(walked.error().message, "index: disk full");
  EXPECT_EQ(calls, (std::vector<std::string>{"f1", "folder sub", "f2", "bad"}));
  ASSERT_TRUE(index_commit(*index).has_value());
  EXPECT_EQ(find_ids(*index, "new"), std::vector<std::string>{"folder:sub"});
  EXPECT_TRUE(find_ids(*index, "old").empty());
}

}  // namespace
}  // namespace rux::index
