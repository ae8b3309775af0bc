// Search through `rux serve`: uploads get their text extracted in a child process and
// indexed by the relay, renames rewrite path labels, the query is checked, and a start
// without a finished backfill rebuilds the organisation's index into a new generation.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "support/local_serve.hpp"

using namespace rux::testing;

namespace {

namespace fs = std::filesystem;

using Response = rux::http::testing::ClientResponse;

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The relay and the rebuild run on threads of their own: polls until `ready` holds.
template <class F>
bool eventually(F ready) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

class ServeSearch : public ::testing::Test {
 protected:
  ServeSearch() { start(); }

  void start() {
    served_ = std::make_unique<LocalServe>(folder_.path());
    client_ = std::make_unique<rux::http::testing::HttpClient>(served_->port());
    organisation_id_ = raw().text("SELECT organisation_id FROM workspaces LIMIT 1");
    space_id_ = raw().text("SELECT id FROM workspaces LIMIT 1");
    space_name_ = raw().text("SELECT json_extract(body, '$.name') FROM workspaces LIMIT 1");
    space_ = "/v1/organisations/" + organisation_id_ + "/spaces/" + space_id_;
  }

  sqlite::test_support::RawConnection raw() const { return sqlite::test_support::RawConnection(folder_.database()); }
  fs::path search_root() const { return folder_.path() / "search" / "schema-2"; }
  fs::path org_dir() const { return search_root() / "orgs" / organisation_id_; }

  Response send(const std::string& method, const std::string& target, std::string body = {},
                std::vector<std::pair<std::string, std::string>> headers = {}) {
    headers.emplace_back("authorization", "Bearer " + served_->key());
    if (!body.empty() && headers.size() == 1) headers.emplace_back("content-type", "application/json");
    return client_->send(method, target, std::move(headers), std::move(body));
  }
  std::string upload(const std::string& name, const std::string& type, std::string bytes,
                     const std::string& parent = "root") {
    const auto r = send("POST", space_ + "/files?name=" + name + "&parent_id=" + parent, std::move(bytes),
                        {{"content-type", type}});
    EXPECT_EQ(r.status, 201) << r.body;
    return id_of(r);
  }
  std::string create_folder(const std::string& name, const std::string& parent = "root") {
    const auto r = send("POST", space_ + "/folders", R"({"name":")" + name + R"(","parent_id":")" + parent + R"("})");
    EXPECT_EQ(r.status, 201) << r.body;
    return id_of(r);
  }
  Response search(const std::string& query) {
    return send("GET", "/v1/organisations/" + organisation_id_ + "/search?" + query);
  }
  // The items of a search once one of them satisfies `wanted`.
  boost::json::array items_once(const std::string& query,
                                const std::function<bool(const boost::json::object&)>& wanted) {
    boost::json::array found;
    eventually([&] {
      const auto r = search(query);
      if (r.status != 200) return false;
      found = boost::json::parse(r.body).at("items").as_array();
      for (const auto& item : found)
        if (wanted(item.as_object())) return true;
      return false;
    });
    return found;
  }
  static std::string id_of(const Response& r) {
    const auto v = boost::json::parse(r.body);
    return v.is_object() && v.as_object().contains("id") ? std::string(v.at("id").as_string()) : std::string();
  }
  static std::string error_of(const Response& r) {
    const auto e = boost::json::parse(r.body).at("error");
    std::string text = std::to_string(r.status) + " " + std::string(e.at("code").as_string()) + ": " +
                       std::string(e.at("message").as_string());
    if (e.as_object().contains("field")) text += " [" + std::string(e.at("field").as_string()) + "]";
    return text;
  }

  sqlite::test_support::ScratchFolder folder_;
  std::unique_ptr<LocalServe> served_;
  std::unique_ptr<rux::http::testing::HttpClient> client_;
  std::string organisation_id_;
  std::string space_id_;
  std::string space_name_;
  std::string space_;
};

TEST_F(ServeSearch, UploadedNotesAreFoundByTheirText) {
  const std::string id = upload("notes.md", "text/markdown", "# Plans\n\nThe quarterly harvest festival.\n");
  ASSERT_TRUE(eventually([&] {
    return raw().text("SELECT count(*) FROM search_text WHERE file_id = '" + id + "'") == "1";
  }));
  EXPECT_EQ(raw().text("SELECT text FROM search_text WHERE file_id = '" + id + "'"),
            "# Plans\nThe quarterly harvest festival.");
  ASSERT_TRUE(eventually([&] {
    return raw().text("SELECT count(*) FROM outbox WHERE json_extract(body, '$.subject') LIKE '%.file.text_extracted'") ==
           "1";
  }));

  // The last word is matched as a prefix still being typed; the words before it are
  // highlighted.
  const auto items = items_once("q=harvest%20fest", [](const boost::json::object& item) {
    return item.at("kind") == "file_content";
  });
  ASSERT_EQ(items.size(), 1u) << boost::json::serialize(items);
  const auto& hit = items[0].as_object();
  EXPECT_EQ(hit.at("id").as_string(), id);
  EXPECT_EQ(hit.at("version"), 1);
  EXPECT_EQ(hit.at("space_id").as_string(), space_id_);
  EXPECT_EQ(hit.at("workspace_id").as_string(), space_id_);
  EXPECT_EQ(hit.at("title"), "notes.md");
  EXPECT_EQ(hit.at("path").as_string(), space_name_);
  EXPECT_FALSE(hit.contains("conversation_id"));
  const auto& snippet = hit.at("snippet").as_object();
  EXPECT_NE(std::string(snippet.at("text").as_string()).find("harvest"), std::string::npos);
  EXPECT_EQ(boost::json::serialize(snippet.at("highlights")), R"([{"end":29,"start":22}])") << boost::json::serialize(hit);
  EXPECT_FALSE(boost::json::parse(search("q=harvest").body).as_object().contains("next_cursor"));

  // The space route searches the path's space, whatever the query names.
  const auto in_space = send("GET", space_ + "/search?q=harvest&workspace_id=elsewhere");
  ASSERT_EQ(in_space.status, 200) << in_space.body;
  EXPECT_EQ(boost::json::parse(in_space.body).at("items").as_array().size(), 1u);
}

TEST_F(ServeSearch, RenamingAFolderRewritesThePathsBelowIt) {
  const std::string team = create_folder("Team");
  const std::string reports = create_folder("Reports", team);
  const std::string file = upload("summary.txt", "text/plain", "nothing to see", reports);
  const auto before = items_once("q=summary&kinds=file", [&](const boost::json::object& item) {
    return item.at("id").as_string() == file;
  });
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before[0].at("path").as_string(), space_name_ + " / Team / Reports");

  const auto renamed = send("PATCH", space_ + "/folders/" + reports, R"({"name":"Archive"})");
  ASSERT_EQ(renamed.status, 200) << renamed.body;
  const auto after = items_once("q=summary&kinds=file", [&](const boost::json::object& item) {
    return item.at("path").as_string() == space_name_ + " / Team / Archive";
  });
  ASSERT_EQ(after.size(), 1u);
  const auto folders = items_once("q=archive&kinds=folder", [&](const boost::json::object& item) {
    return item.at("id").as_string() == reports;
  });
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0].at("path").as_string(), space_name_ + " / Team");
  EXPECT_EQ(folders[0].at("kind"), "folder");
}

TEST_F(ServeSearch, QueriesAreCheckedBeforeAnySearch) {
  struct Case {
    std::string query;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"kinds=file", "400 invalid_query"},
      {"q=%20%20%20", "422 validation_failed: q must have 1-200 characters [q]"},
      {"q=" + std::string(201, 'a'), "422 validation_failed: q must have 1-200 characters [q]"},
      {"q=x&limit=51", "422 validation_failed: limit must be 1-50 [limit]"},
      {"q=x&limit=0", "422 validation_failed: limit must be 1-50 [limit]"},
      {"q=x&kinds=file,files", "422 validation_failed: kinds lists file, folder, file_content, conversation or message [kinds]"},
      {"q=x&cursor=***", "422 validation_failed: invalid cursor"},
  };
  for (const Case& c : cases) {
    const auto r = search(c.query);
    EXPECT_EQ(error_of(r).substr(0, c.error.size()), c.error) << c.query << ": " << r.body;
  }
  EXPECT_EQ(search("q=%20" + std::string(200, 'a') + "%20").status, 200);
  EXPECT_EQ(error_of(send("GET", "/v1/organisations/another/search?q=x")), "404 not_found: organisation not found");
}

TEST_F(ServeSearch, AStartWithoutACheckpointRebuildsIntoANewGeneration) {
  ASSERT_TRUE(eventually([&] { return read_file(search_root() / "checkpoint") == "1"; }));
  const std::string file = upload("ledger.txt", "text/plain", "the ledger of accounts");
  ASSERT_TRUE(eventually([&] {
    return raw().text("SELECT count(*) FROM search_text WHERE file_id = '" + file + "'") == "1";
  }));
  ASSERT_TRUE(eventually([&] { return read_file(org_dir() / "current") == "g1"; }));
  served_->stop();

  fs::remove(search_root() / "checkpoint");
  fs::create_directories(org_dir() / "g3");
  fs::create_directories(org_dir() / "tmp");
  start();
  ASSERT_TRUE(eventually([&] { return read_file(search_root() / "checkpoint") == "1"; }));
  EXPECT_EQ(read_file(org_dir() / "current"), "g4");
  EXPECT_FALSE(fs::exists(org_dir() / "g1"));
  EXPECT_FALSE(fs::exists(org_dir() / "g3"));
  EXPECT_TRUE(fs::exists(org_dir() / "g4"));
  EXPECT_TRUE(fs::exists(org_dir() / "tmp"));
  // The new generation holds what the stores hold.
  const auto items = items_once("q=ledger", [&](const boost::json::object& item) {
    return item.at("kind") == "file_content";
  });
  EXPECT_EQ(items.size(), 2u) << boost::json::serialize(items);
}

}  // namespace
