// Browsing, finding, renaming, moving and trashing entries through `rux serve`, with the
// launch key as the bearer: the file view of the desktop end to end, over the store the
// program opens itself.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>
#include <vector>

#include "api/http/testing/http_client.hpp"
#include "base/page_cursor.hpp"
#include "base/time_text.hpp"
#include "core/domain/files/folder_operations.hpp"
#include "core/store/content_store.hpp"
#include "support/local_serve.hpp"

namespace rux::testing {
namespace {

class ServedSpace {
 public:
  ServedSpace() : served_(folder_.path()), client_(served_.client()) {
    sqlite::test_support::RawConnection db(folder_.database());
    organisation_ = db.text("SELECT id FROM organisations LIMIT 1");
    space_id_ = db.text("SELECT id FROM workspaces LIMIT 1");
    space_ = "/v1/organisations/" + organisation_ + "/spaces/" + space_id_;
  }

  rux::http::testing::ClientResponse send(std::string method, const std::string& target, std::string body = {},
                                          std::vector<std::pair<std::string, std::string>> headers = {}) {
    headers.emplace_back("authorization", "Bearer " + served_.key());
    if (!body.empty()) headers.emplace_back("content-type", "application/json");
    return client_.send(std::move(method), space_ + target, std::move(headers), std::move(body));
  }
  std::string create_folder(const std::string& name, const std::string& parent = "root") {
    const auto r = send("POST", "/folders", R"({"name":")" + name + R"(","parent_id":")" + parent + R"("})");
    EXPECT_EQ(r.status, 201) << r.body;
    return id_of(r);
  }
  std::string upload(const std::string& name, const std::string& parent = "root") {
    const auto r = client_.send("POST", space_ + "/files?name=" + name + "&parent_id=" + parent,
                                {{"authorization", "Bearer " + served_.key()},
                                 {"content-type", "application/octet-stream"}},
                                "some bytes");
    EXPECT_EQ(r.status, 201) << r.body;
    return id_of(r);
  }
  static std::string id_of(const rux::http::testing::ClientResponse& r) {
    const auto v = boost::json::parse(r.body);
    return v.is_object() && v.as_object().contains("id") ? std::string(v.at("id").as_string()) : std::string();
  }
  static std::string error_of(const rux::http::testing::ClientResponse& r) {
    const auto e = boost::json::parse(r.body).at("error");
    return std::to_string(r.status) + " " + std::string(e.at("code").as_string()) + ": " +
           std::string(e.at("message").as_string());
  }
  static std::vector<std::string> names(const rux::http::testing::ClientResponse& r) {
    std::vector<std::string> out;
    const auto v = boost::json::parse(r.body);
    for (const auto& item : v.at("items").as_array()) out.emplace_back(item.at("name").as_string());
    return out;
  }
  std::int64_t count(const std::string& sql) {
    return sqlite::test_support::RawConnection(folder_.database()).integer(sql);
  }
  // Outbox rows of one event type.
  std::int64_t events(const std::string& type) {
    return count("SELECT count(*) FROM outbox WHERE body LIKE '%\"rux.events.v1." + type + "\"%'");
  }

  sqlite::test_support::ScratchFolder folder_;
  LocalServe served_;
  rux::http::testing::HttpClient client_;
  std::string organisation_;
  std::string space_id_;
  std::string space_;
};

TEST(ServeEntries, ListingPagesByNameAndRefusesLargeSorts) {
  ServedSpace s;
  s.upload("alpha");
  const std::string zeta = s.create_folder("zeta");
  s.create_folder("beta");
  const std::string gamma = s.create_folder("gamma");
  s.upload("delta");

  const auto all = s.send("GET", "/entries");
  ASSERT_EQ(all.status, 200) << all.body;
  EXPECT_EQ(ServedSpace::names(all), (std::vector<std::string>{"beta", "gamma", "zeta", "alpha", "delta"}));
  EXPECT_FALSE(boost::json::parse(all.body).as_object().contains("parent"));
  EXPECT_EQ(ServedSpace::error_of(s.send("GET", "/entries?limit=0")),
            "422 validation_failed: limit must be between 1 and 200");

  const auto page = s.send("GET", "/entries?limit=2");
  EXPECT_EQ(ServedSpace::names(page), (std::vector<std::string>{"beta", "gamma"}));
  const auto inner = decode_cursor(boost::json::parse(page.body).at("next_cursor").as_string());
  ASSERT_TRUE(inner);
  EXPECT_EQ(*inner, R"({"kind":0,"name_key":"gamma","id":")" + gamma + R"("})");

  EXPECT_EQ(s.send("GET", "/entries?parent_id=" + zeta).status, 200);
  // 5,001 rows in one folder: only the name order serves them.
  {
    auto store = sqlite::test_support::open_store(s.folder_, SystemClock::shared());
    store::Stores stores;
    sqlite::serve_from_sqlite(stores, store);
    std::vector<store::ContentChange> rows;
    for (int i = 0; i < 5001; ++i) {
      FolderRecord f;
      f.organisation_id = s.organisation_;
      f.workspace_id = s.space_id_;
      f.id = "x" + std::to_string(i);
      f.parent_id = zeta;
      f.name = f.id;
      rows.push_back(store::change::PutListing{folder_listing_row(f)});
    }
    ASSERT_TRUE(stores.content->apply_content_changes(rows, {}));
  }
  EXPECT_EQ(ServedSpace::error_of(s.send("GET", "/entries?sort=size&parent_id=" + zeta)),
            "422 sort_unavailable: folders with more than 5000 entries can only be sorted by name");
  EXPECT_EQ(s.send("GET", "/entries?parent_id=" + zeta).status, 200);
}

TEST(ServeEntries, SearchGetAndUpdateAFile) {
  ServedSpace s;
  const std::string report = s.upload("Quarterly%20report.pdf");
  for (const char* q : {"rep", "pdf"})
    EXPECT_EQ(ServedSpace::names(s.send("GET", std::string("/entries/search?q=") + q)),
              std::vector<std::string>{"Quarterly report.pdf"})
        << q;
  EXPECT_TRUE(ServedSpace::names(s.send("GET", "/entries/search?q=port")).empty());
  EXPECT_EQ(ServedSpace::error_of(s.send("GET", "/entries/search?q=" + std::string(101, 'a'))),
            "422 validation_failed: q must have 1-100 characters");

  const std::string old = s.create_folder("Old");
  const std::string buried = s.upload("buried%20report.pdf", old);
  ASSERT_EQ(s.send("DELETE", "/folders/" + old).status, 200);
  EXPECT_EQ(ServedSpace::error_of(s.send("GET", "/files/" + buried)), "404 not_found: file not found");
  EXPECT_EQ(ServedSpace::names(s.send("GET", "/entries/search?q=report")),
            std::vector<std::string>{"Quarterly report.pdf"});

  // Renames bring the file to revision 3 (the scan's verdict may add one first).
  std::int64_t revision = 0;
  for (int i = 0; i < 3 && revision < 3; ++i) {
    const auto renamed = s.send("PATCH", "/files/" + report, i % 2 ? R"({"name":"Quarterly report.pdf"})" : R"({"name":"Q.pdf"})");
    ASSERT_EQ(renamed.status, 200) << renamed.body;
    revision = boost::json::parse(renamed.body).at("revision").as_int64();
  }
  const std::int64_t renamed = s.events("file.renamed");
  EXPECT_GE(renamed, 1);

  const auto same = s.send("PATCH", "/files/" + report, "{}");
  EXPECT_EQ(same.status, 200) << same.body;
  EXPECT_EQ(same.header("etag"), "\"r" + std::to_string(revision) + "\"");
  EXPECT_EQ(s.events("file.renamed"), renamed);

  const auto stale = s.send("PATCH", "/files/" + report, R"({"name":"x.pdf"})",
                            {{"if-match", "\"r" + std::to_string(revision - 1) + "\""}});
  EXPECT_EQ(ServedSpace::error_of(stale), "412 precondition_failed: it was changed since you loaded it");
  const auto current = boost::json::parse(stale.body).at("error").at("details").at("current").as_object();
  EXPECT_TRUE(current.contains("workspace_id"));
  EXPECT_FALSE(current.contains("space_id"));
  EXPECT_EQ(s.send("GET", "/files/" + report).header("etag"), "\"r" + std::to_string(revision) + "\"");
}

TEST(ServeEntries, MoveAndTrashFolders) {
  ServedSpace s;
  const std::string top = s.create_folder("Top");
  const std::string child = s.create_folder("Child", top);
  const std::string grandchild = s.create_folder("Grandchild", child);
  s.create_folder("Leaf", grandchild);  // three levels below `top`
  EXPECT_EQ(ServedSpace::error_of(s.send("PATCH", "/folders/" + top, R"({"parent_id":")" + grandchild + R"("})")),
            "409 move_into_descendant: a folder can't move into itself or one of its subfolders");

  std::vector<std::string> chain;
  std::string parent = "root";
  for (int i = 0; i < 29; ++i) chain.push_back(parent = s.create_folder("c" + std::to_string(i), parent));
  EXPECT_EQ(ServedSpace::error_of(s.send("PATCH", "/folders/" + top, R"({"parent_id":")" + chain[28] + R"("})")),
            "422 too_deep: folders nest at most 32 levels deep");
  EXPECT_EQ(s.send("PATCH", "/folders/" + top, R"({"parent_id":")" + chain[27] + R"("})").status, 200);

  const std::string reports = s.create_folder("Reports");
  const auto trashed = s.send("DELETE", "/folders/" + reports);
  ASSERT_EQ(trashed.status, 200) << trashed.body;
  const auto item = boost::json::parse(trashed.body);
  const auto trashed_at = sqlite::test_support::RawConnection(s.folder_.database())
                              .integer("SELECT trashed_at_ns FROM trash WHERE id = '" + reports + "'");
  EXPECT_GT(trashed_at, 0);
  EXPECT_EQ(s.count("SELECT count(*) FROM trash"), 1);
  EXPECT_EQ(s.events("folder.trashed"), 1);
  const auto at = parse_rfc3339(item.at("trashed_at").as_string());
  const auto purge = parse_rfc3339(item.at("purge_after").as_string());
  ASSERT_TRUE(at && purge);
  EXPECT_EQ(*purge, at->plus_seconds(30 * 86'400));
  EXPECT_FALSE(s.create_folder("Reports").empty());

  const std::string memo = s.upload("memo.txt");
  const auto stale = s.send("DELETE", "/files/" + memo, {}, {{"if-match", "\"r9\""}});
  EXPECT_EQ(stale.status, 412);
  EXPECT_EQ(s.count("SELECT count(*) FROM trash"), 1);
  EXPECT_EQ(s.events("file.trashed"), 0);
  EXPECT_EQ(s.send("GET", "/files/" + memo).status, 200);
}

}  // namespace
}  // namespace rux::testing
