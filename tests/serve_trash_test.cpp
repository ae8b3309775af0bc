// A file's versions and the trash through `rux serve`: paging the history, restoring an
// older version, restoring from the trash under a free name, and purging for good by
// the file.purge job.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "support/local_serve.hpp"

using namespace rux::testing;

namespace {

class ServeTrash : public ::testing::Test {
 protected:
  ServeTrash() {
    space_id_ = raw().text("SELECT id FROM workspaces LIMIT 1");
    organisation_id_ = raw().text("SELECT organisation_id FROM workspaces LIMIT 1");
    space_ = "/v1/organisations/" + organisation_id_ + "/spaces/" + space_id_;
  }

  sqlite::test_support::RawConnection raw() const { return sqlite::test_support::RawConnection(folder_.database()); }

  rux::http::testing::ClientResponse send(const std::string& method, const std::string& target,
                                          std::vector<std::pair<std::string, std::string>> headers = {},
                                          std::string body = {}) {
    headers.emplace_back("authorization", "Bearer " + served_.key());
    return client_.send(method, target, std::move(headers), std::move(body), false);
  }
  static boost::json::value json(const rux::http::testing::ClientResponse& r) { return boost::json::parse(r.body); }
  static std::string text(const boost::json::value& v, const char* key) {
    return std::string(v.at(key).as_string());
  }

  boost::json::value upload(const std::string& query, const std::string& body) {
    const auto created = send("POST", space_ + "/files?" + query, {{"content-type", "application/pdf"}}, body);
    EXPECT_EQ(created.status, 201) << created.body;
    return json(created);
  }
  // Saves `count` more versions over the file; answers the last view.
  boost::json::value save_versions(const std::string& file_id, std::string current, int count) {
    EXPECT_TRUE(wait_for_clean(file_id, 1));
    boost::json::value view;
    for (int i = 0; i < count; ++i) {
      const auto saved = send("PUT", space_ + "/files/" + file_id + "/content",
                              {{"content-type", "application/pdf"}, {"if-match", "\"" + current + "\""}},
                              "%PDF-1.4 v" + std::to_string(i + 2));
      EXPECT_EQ(saved.status, 200) << saved.body;
      view = json(saved);
      current = text(view, "current_version_id");
      // Each scan settles before the next save: a scan that finishes while a save
      // commits can put back the file record it read.
      EXPECT_TRUE(wait_for_clean(file_id, i + 2));
    }
    return view;
  }
  // The relay marks versions clean on its own thread.
  bool wait_until(const std::string& sql, const std::string& wanted) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      if (raw().text(sql) == wanted) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // The serving process writes too: a locked database is tried again.
  void write(const std::string& sql) {
    for (int i = 0; i < 200; ++i) {
      if (raw().try_execute(sql)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "locked: " << sql;
  }
  bool wait_for_clean(const std::string& file_id, int versions) {
    return wait_until("SELECT count(*) FROM file_versions WHERE file_id = '" + file_id +
                          "' AND json_extract(body, '$.scan_status') = 'clean'",
                      std::to_string(versions));
  }
  std::string version_id(const std::string& file_id, int number) {
    return raw().text("SELECT json_extract(body, '$.id') FROM file_versions WHERE file_id = '" + file_id +
                      "' AND version = " + std::to_string(number));
  }

  sqlite::test_support::ScratchFolder folder_;
  LocalServe served_{folder_.path()};
  rux::http::testing::HttpClient client_ = served_.client();
  std::string space_id_;
  std::string organisation_id_;
  std::string space_;
};

TEST_F(ServeTrash, VersionsPageNewestFirstAndTheLimitIsCheckedFirst) {
  const auto created = upload("name=history.pdf", "%PDF-1.4 v1");
  const std::string id = text(created, "id");
  save_versions(id, text(created, "current_version_id"), 29);
  const std::string versions = space_ + "/files/" + id + "/versions";

  const auto first = send("GET", versions);
  ASSERT_EQ(first.status, 200) << first.body;
  const auto page = json(first);
  const auto& items = page.at("items").as_array();
  ASSERT_EQ(items.size(), 25u);
  EXPECT_EQ(items.front().at("version"), 30);
  EXPECT_EQ(items.back().at("version"), 6);
  EXPECT_EQ(items.front().at("author").at("kind"), "user");
  ASSERT_TRUE(page.as_object().contains("next_cursor"));

  const auto second = send("GET", versions + "?cursor=" + text(page, "next_cursor"));
  ASSERT_EQ(second.status, 200) << second.body;
  const auto rest = json(second);
  ASSERT_EQ(rest.at("items").as_array().size(), 5u);
  EXPECT_EQ(rest.at("items").as_array().front().at("version"), 5);
  EXPECT_EQ(rest.at("items").as_array().back().at("version"), 1);
  EXPECT_FALSE(rest.as_object().contains("next_cursor"));

  struct Case {
    std::string query;
    std::string message;
  };
  for (const Case& c : {Case{"?limit=500&cursor=zz", "limit must be between 1 and 100"},
                        Case{"?cursor=zz", "invalid cursor"}}) {
    const auto refused = send("GET", versions + c.query);
    EXPECT_EQ(refused.status, 422) << c.query;
    EXPECT_EQ(json(refused).at("error").at("message").as_string(), c.message) << c.query;
  }
  // The file comes first: a bad limit on a missing file is still 404.
  EXPECT_EQ(send("GET", space_ + "/files/nope/versions?limit=500").status, 404);
}

TEST_F(ServeTrash, RestoringAnOlderCleanVersionMakesItTheNewest) {
  const auto created = upload("name=plan.pdf", "%PDF-1.4 v1");
  const std::string id = text(created, "id");
  save_versions(id, text(created, "current_version_id"), 4);
  ASSERT_TRUE(wait_for_clean(id, 5));
  const std::string restore = space_ + "/files/" + id + "/versions/2/restore";

  const auto stale = send("POST", restore, {{"if-match", "\"" + version_id(id, 4) + "\""}});
  EXPECT_EQ(stale.status, 412);
  EXPECT_EQ(json(stale).at("error").at("code"), "version_conflict");
  EXPECT_EQ(send("POST", restore).status, 428);

  const auto restored = send("POST", restore, {{"if-match", "W/\"" + version_id(id, 5) + "\""}});
  ASSERT_EQ(restored.status, 200) << restored.body;
  const auto view = json(restored);
  EXPECT_EQ(view.at("current_version"), 6);
  EXPECT_EQ(view.at("served_version"), 6);
  EXPECT_EQ(view.at("scan_status"), "clean");
  const auto newest = json(send("GET", space_ + "/files/" + id + "/versions?limit=1")).at("items").at(0);
  EXPECT_EQ(newest.at("version"), 6);
  EXPECT_EQ(newest.at("source"), "restore");
  EXPECT_EQ(newest.at("restored_from"), 2);
  EXPECT_EQ(newest.at("sha256").as_string(), raw().text("SELECT json_extract(body, '$.sha256') FROM file_versions WHERE file_id = '" +
                                           id + "' AND version = 2"));
  const auto content = send("GET", space_ + "/files/" + id + "/content");
  EXPECT_EQ(content.status, 200);
  EXPECT_EQ(content.body, "%PDF-1.4 v2");

  // A version still being scanned can't come back.
  write("UPDATE file_versions SET body = json_set(body, '$.scan_status', 'scanning') WHERE file_id = '" + id +
                "' AND version = 3");
  const auto scanning = send("POST", space_ + "/files/" + id + "/versions/3/restore",
                             {{"if-match", "\"" + version_id(id, 6) + "\""}});
  EXPECT_EQ(scanning.status, 409);
  EXPECT_EQ(json(scanning).at("error").at("code"), "version_not_clean");
  EXPECT_EQ(json(scanning).at("error").at("message"), "only versions without known malware can be restored");
  EXPECT_EQ(send("POST", space_ + "/files/" + id + "/versions/9/restore",
                 {{"if-match", "\"" + version_id(id, 6) + "\""}})
                .status,
            404);
}

TEST_F(ServeTrash, RestoreTakesAFreeNameAndEmptyingPurgesThroughTheJob) {
  const auto folder = send("POST", space_ + "/folders", {{"content-type", "application/json"}},
                           R"({"name":"Reports","parent_id":"root"})");
  ASSERT_EQ(folder.status, 201) << folder.body;
  const std::string folder_id = text(json(folder), "id");
  const auto first = upload("name=report.pdf&parent_id=" + folder_id, "%PDF-1.4 first");
  const std::string first_id = text(first, "id");
  ASSERT_EQ(send("DELETE", space_ + "/files/" + first_id).status, 200);
  upload("name=report.pdf&parent_id=" + folder_id, "%PDF-1.4 second");

  const auto listed = send("GET", space_ + "/trash");
  ASSERT_EQ(listed.status, 200) << listed.body;
  const auto row = json(listed).at("items").at(0);
  EXPECT_EQ(row.at("id").as_string(), first_id);
  EXPECT_EQ(row.at("original_path").as_array().size(), 2u);
  EXPECT_EQ(row.at("original_path").at(1).at("name"), "Reports");

  const auto restored = send("POST", space_ + "/trash/" + first_id + "/restore");
  ASSERT_EQ(restored.status, 200) << restored.body;
  EXPECT_EQ(json(restored).at("name"), "report (restored).pdf");
  EXPECT_EQ(json(restored).at("renamed"), true);
  EXPECT_EQ(json(restored).at("restored_to_parent_id").as_string(), folder_id);
  EXPECT_EQ(send("POST", space_ + "/trash/" + first_id + "/restore").status, 404);

  // Trash it again and empty the trash for good.
  ASSERT_EQ(send("DELETE", space_ + "/files/" + first_id).status, 200);
  const std::string object_key =
      raw().text("SELECT object_key FROM file_versions WHERE file_id = '" + first_id + "' LIMIT 1");
  const std::string size =
      raw().text("SELECT json_extract(body, '$.size_bytes') FROM file_versions WHERE file_id = '" + first_id + "'");
  const auto blob = folder_.path() / "blobs" / object_key;
  ASSERT_TRUE(std::filesystem::exists(blob)) << blob;

  const auto emptied = send("DELETE", space_ + "/trash");
  ASSERT_EQ(emptied.status, 202) << emptied.body;
  EXPECT_EQ(json(emptied).at("job_type"), "file.purge");
  EXPECT_EQ(json(emptied).at("status"), "queued");
  const std::string job = "SELECT json_extract(body, '$.status') FROM jobs WHERE id = '" + text(json(emptied), "id") + "'";
  ASSERT_TRUE(wait_until(job, "succeeded")) << raw().text(job);
  EXPECT_EQ(boost::json::parse(raw().text("SELECT json_extract(body, '$.result') FROM jobs WHERE id = '" +
                                          text(json(emptied), "id") + "'")),
            boost::json::parse(R"({"files":1,"folders":0,"bytes":)" + size + "}"));
  EXPECT_EQ(raw().text("SELECT count(*) FROM files WHERE id = '" + first_id + "'"), "0");
  EXPECT_EQ(raw().text("SELECT count(*) FROM file_versions WHERE file_id = '" + first_id + "'"), "0");
  EXPECT_FALSE(std::filesystem::exists(blob));
  EXPECT_EQ(json(send("GET", space_ + "/trash")).at("items").as_array().size(), 0u);
  EXPECT_EQ(raw().text("SELECT count(*) FROM outbox WHERE json_extract(body, '$.subject') LIKE '%.file.purged'"), "1");
}

TEST_F(ServeTrash, OnlyTheSpaceAdminsPurge) {
  const std::string owner = raw().text("SELECT id FROM users LIMIT 1");
  write("UPDATE workspace_members SET body = json_set(body, '$.workspace_role', 'editor') WHERE user_id = '" +
                owner + "'");
  EXPECT_EQ(send("GET", space_ + "/trash").status, 200);
  for (const std::string& target : {space_ + "/trash", space_ + "/trash/some-entry"}) {
    const auto refused = send("DELETE", target);
    EXPECT_EQ(refused.status, 403) << target;
    EXPECT_EQ(json(refused).at("error").at("code"), "forbidden") << target;
  }
}

// On the desktop connections live in memory, for as long as the process runs.
TEST_F(ServeTrash, ConnectedSpacesReadEachOtherByTheConnectionsRules) {
  const std::string organisation = "/v1/organisations/" + organisation_id_;
  const auto space = [&](const char* name) {
    const auto made = send("POST", organisation + "/spaces", {{"content-type", "application/json"}},
                           std::string(R"({"name":")") + name + R"("})");
    EXPECT_EQ(made.status, 201) << made.body;
    return text(json(made), "id");
  };
  const std::string a = space("Alpha");
  const std::string b = space("Beta");
  const std::string connect = organisation + "/spaces/" + a + "/space-connections";
  const auto headers = std::vector<std::pair<std::string, std::string>>{{"content-type", "application/json"}};

  const auto made = send("POST", connect, headers, R"({"to_space_id":")" + b + R"(","permission":"read"})");
  ASSERT_EQ(made.status, 201) << made.body;
  EXPECT_EQ(json(made).at("state"), "active");
  const auto again = send("POST", connect, headers, R"({"to_space_id":")" + b + R"(","permission":"write"})");
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(json(again).at("error").at("code"), "connection_exists");
  EXPECT_EQ(json(again).at("error").at("message"), "this space is already connected to that one");
  const auto itself = send("POST", connect, headers, R"({"to_space_id":")" + a + R"(","permission":"read"})");
  EXPECT_EQ(itself.status, 422);
  EXPECT_EQ(json(itself).at("error").at("reason"), "same_workspace");

  const std::int64_t revision = json(made).at("revision").as_int64();
  const auto stale = send("POST", organisation + "/space-connections/" + a + "/" + b + "/approve", headers,
                          R"({"revision":)" + std::to_string(revision - 1) + "}");
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(json(stale).at("error").at("code"), "connection_changed");
  EXPECT_EQ(json(stale).at("error").at("details").at("current").at("revision"), revision);

  // The owner becomes a plain member of Alpha alone: Beta is open to them through the
  // connection, for reading only.
  const std::string owner = raw().text("SELECT id FROM users LIMIT 1");
  write("UPDATE users SET body = json_set(body, '$.role', 'member') WHERE id = '" + owner + "'");
  write("DELETE FROM workspace_members WHERE workspace_id = '" + b + "'");
  const std::string beta = organisation + "/spaces/" + b;
  const auto listed = send("GET", beta + "/entries", {{"rux-via-space", a}});
  EXPECT_EQ(listed.status, 200) << listed.body;
  const auto upload = send("POST", beta + "/files?name=note.txt", {{"content-type", "text/plain"}, {"rux-via-space", a}},
                           "hello");
  EXPECT_EQ(upload.status, 404) << upload.body;
}

}  // namespace
