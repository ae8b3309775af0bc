// Files through `rux serve`: uploads, saves and downloads with the launch key, and the
// desktop's scan step carried by the event relay.
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "core/domain/files/testing/image_samples.hpp"
#include "support/local_serve.hpp"

using namespace rux::testing;

namespace {

class ServeFiles : public ::testing::Test {
 protected:
  ServeFiles() {
    space_id_ = raw().text("SELECT id FROM workspaces LIMIT 1");
    organisation_id_ = raw().text("SELECT organisation_id FROM workspaces LIMIT 1");
    files_ = "/v1/organisations/" + organisation_id_ + "/spaces/" + space_id_ + "/files";
  }

  sqlite::test_support::RawConnection raw() const { return sqlite::test_support::RawConnection(folder_.database()); }

  rux::http::testing::ClientResponse send(const std::string& method, const std::string& target,
                                          std::vector<std::pair<std::string, std::string>> headers = {},
                                          std::string body = {}, bool chunked = false) {
    headers.emplace_back("authorization", "Bearer " + served_.key());
    return client_.send(method, target, std::move(headers), std::move(body), chunked);
  }
  rux::http::testing::ClientResponse upload(const std::string& query, const std::string& type, std::string body) {
    return send("POST", files_ + "?" + query, {{"content-type", type}}, std::move(body));
  }

  // The relay runs on its own thread: waits until the version's row reads `status`.
  std::string version_field(const std::string& file_id, const std::string& field) {
    return raw().text("SELECT coalesce(json_extract(body, '$." + field + "'), '') FROM file_versions WHERE file_id = '" +
                      file_id + "' ORDER BY version DESC LIMIT 1");
  }
  bool wait_for_scan(const std::string& file_id) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      if (version_field(file_id, "scan_status") == "clean") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  static std::string id_of(const rux::http::testing::ClientResponse& r) {
    return std::string(boost::json::parse(r.body).at("id").as_string());
  }

  sqlite::test_support::ScratchFolder folder_;
  LocalServe served_{folder_.path()};
  rux::http::testing::HttpClient client_ = served_.client();
  std::string space_id_;
  std::string organisation_id_;
  std::string files_;
};

TEST_F(ServeFiles, AnEmptyUploadIsScannedByTheRelayAndThenServed) {
  const auto created = upload("name=notes.md", "application/octet-stream", "");
  ASSERT_EQ(created.status, 201) << created.body;
  const auto view = boost::json::parse(created.body).as_object();
  EXPECT_EQ(view.at("content_type"), "text/markdown");
  EXPECT_EQ(view.at("scan_status"), "scanning");
  const std::string id = id_of(created);
  EXPECT_EQ(raw().text("SELECT count(*) FROM file_versions WHERE file_id = '" + id + "'"), "1");
  EXPECT_EQ(raw().text("SELECT count(*) FROM outbox WHERE json_extract(body, '$.subject') LIKE '%.file.created'"), "1");

  ASSERT_TRUE(wait_for_scan(id));
  EXPECT_EQ(version_field(id, "engine_version"), "local (not scanned)");
  const auto download = send("GET", files_ + "/" + id + "/content");
  EXPECT_EQ(download.status, 200);
  EXPECT_EQ(download.body, "");
  EXPECT_EQ(download.header("content-length"), "0");

  const auto picture = upload("name=pic.png", "image/png", rux::testing::png_sample(40, 30));
  ASSERT_EQ(picture.status, 201) << picture.body;
  ASSERT_TRUE(wait_for_scan(id_of(picture)));
  EXPECT_EQ(version_field(id_of(picture), "dimensions"), R"({"width":40,"height":30})");
}

TEST_F(ServeFiles, UploadRefusalsAndNameConflicts) {
  const auto unmeasured = send("POST", files_ + "?name=a.txt", {{"content-type", "text/plain"}}, "abc", true);
  EXPECT_EQ(unmeasured.status, 411);
  EXPECT_NE(unmeasured.body.find("uploads need a Content-Length"), std::string::npos) << unmeasured.body;

  const auto report = upload("name=report.pdf", "application/pdf", "%PDF-1.4\n");
  ASSERT_EQ(report.status, 201);
  const auto renamed = upload("name=report.pdf&on_conflict=rename", "application/pdf", "%PDF-1.4\n");
  ASSERT_EQ(renamed.status, 201);
  EXPECT_EQ(boost::json::parse(renamed.body).at("name"), "report (2).pdf");
  const auto again = upload("name=report.pdf&on_conflict=new_version", "application/pdf", "%PDF-1.5\n");
  ASSERT_EQ(again.status, 200);
  EXPECT_EQ(id_of(again), id_of(report));
  EXPECT_EQ(boost::json::parse(again.body).at("current_version"), 2);
}

TEST_F(ServeFiles, SavesNeedTheVersionTheyStartFrom) {
  const auto created = upload("name=notes.md", "text/markdown", "one");
  ASSERT_EQ(created.status, 201);
  const std::string id = id_of(created);
  const std::string first = std::string(boost::json::parse(created.body).at("current_version_id").as_string());
  const std::string content = files_ + "/" + id + "/content";

  const auto blind = send("PUT", content, {{"content-type", "text/markdown"}}, "two");
  EXPECT_EQ(blind.status, 428);
  EXPECT_NE(blind.body.find("send If-Match with the version id this content is based on"), std::string::npos);
  const auto saved = send("PUT", content, {{"content-type", "text/markdown"}, {"if-match", "\"" + first + "\""}}, "two");
  ASSERT_EQ(saved.status, 200) << saved.body;
  const auto stale = send("PUT", content, {{"content-type", "text/markdown"}, {"if-match", "\"" + first + "\""}}, "3");
  EXPECT_EQ(stale.status, 412);
  const auto error = boost::json::parse(stale.body).at("error");
  EXPECT_EQ(error.at("code"), "version_conflict");
  EXPECT_EQ(error.at("details").at("current_version_id"), boost::json::parse(saved.body).at("current_version_id"));
}

TEST_F(ServeFiles, DownloadsServeRangesAndRefuseWhatCannotBeServed) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
  const auto created = upload("name=data.bin", "application/octet-stream", bytes);
  ASSERT_EQ(created.status, 201);
  const std::string id = id_of(created);
  ASSERT_TRUE(wait_for_scan(id));
  const std::string content = files_ + "/" + id + "/content";

  const auto tail = send("GET", content, {{"range", "bytes=-100"}});
  EXPECT_EQ(tail.status, 206);
  EXPECT_EQ(tail.header("content-range"), "bytes 900-999/1000");
  EXPECT_EQ(tail.body, bytes.substr(900));

  const auto past = send("GET", content, {{"range", "bytes=2000-"}});
  EXPECT_EQ(past.status, 416);
  EXPECT_EQ(past.header("content-range"), "bytes */1000");
  const auto error = boost::json::parse(past.body).at("error");
  EXPECT_EQ(error.at("code"), "range_not_satisfiable");
  EXPECT_EQ(error.at("message"), "the file has 1000 bytes");

  const auto stale_condition = send("GET", content, {{"range", "bytes=0-9"}, {"if-range", "\"not-this-one\""}});
  EXPECT_EQ(stale_condition.status, 200);
  EXPECT_EQ(stale_condition.body, bytes);

  const auto head = send("HEAD", content);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("content-length"), "1000");
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(send("GET", "/healthz").status, 200) << "the connection is still in step after the HEAD";

  const auto page = upload("name=page.html", "text/html", "<script>alert(1)</script>");
  ASSERT_EQ(page.status, 201);
  ASSERT_TRUE(wait_for_scan(id_of(page)));
  const auto shown = send("GET", files_ + "/" + id_of(page) + "/content?disposition=inline");
  EXPECT_EQ(shown.status, 200);
  EXPECT_TRUE(shown.header("content-disposition").starts_with("attachment;")) << shown.header("content-disposition");
  EXPECT_EQ(shown.header("content-security-policy"), "sandbox; default-src 'none'");
}

}  // namespace
