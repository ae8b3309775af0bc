// Files through `rux serve`: uploads, saves and downloads with the launch key, and the
// desktop's scan step carried by the event relay.
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "base/crypto.hpp"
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
  // An upload on a connection of its own, which an answer before the body's end closes.
  rux::http::testing::ClientResponse upload_apart(const std::string& query, std::string body) {
    auto own = served_.client();
    return own.send("POST", files_ + "?" + query,
                    {{"content-type", "text/plain"}, {"authorization", "Bearer " + served_.key()}}, std::move(body));
  }
  bool wait_for_pending_objects(int n) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      if (raw().text("SELECT count(*) FROM pending_objects") == std::to_string(n)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // The peak resident memory of the served process, in KiB.
  long peak_memory_kib() const {
    std::ifstream status("/proc/" + std::to_string(served_.pid()) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    }
    return -1;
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
  // Refused before its body is read, so its connection closes: it gets one of its own.
  auto own = served_.client();
  const auto unmeasured = own.send("POST", files_ + "?name=a.txt",
                                   {{"content-type", "text/plain"}, {"authorization", "Bearer " + served_.key()}}, "abc",
                                   true);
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

TEST_F(ServeFiles, FourUploadsOfOnePersonAtATimeWhileTheyAreStillSending) {
  namespace asio = boost::asio;
  asio::io_context io;
  const asio::ip::tcp::endpoint server(asio::ip::make_address("127.0.0.1"), served_.port());
  std::vector<asio::ip::tcp::socket> slow;
  for (int i = 0; i < 4; ++i) {
    auto& socket = slow.emplace_back(io);
    socket.connect(server);
    asio::write(socket, asio::buffer("POST " + files_ + "?name=slow" + std::to_string(i) +
                                     ".txt HTTP/1.1\r\nhost: 127.0.0.1\r\nauthorization: Bearer " + served_.key() +
                                     "\r\ncontent-type: text/plain\r\ncontent-length: 1000\r\n\r\n" +
                                     std::string(10, 'x')));
  }
  // Each has been admitted and is waiting for the rest of its body.
  ASSERT_TRUE(wait_for_pending_objects(4));
  const auto fifth = upload_apart("name=fifth.txt", "hello");
  EXPECT_EQ(fifth.status, 429) << fifth.body;
  EXPECT_EQ(boost::json::parse(fifth.body).at("error").at("code"), "too_many_uploads");

  // One breaks off: its staged object and pending record go, and its slot is free again.
  slow.front().close();
  ASSERT_TRUE(wait_for_pending_objects(3));
  int status = 0;
  for (int tries = 0; tries < 500; ++tries) {
    status = upload_apart("name=sixth.txt", "hello").status;
    if (status != 429) break;  // the slot goes a moment after the record
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(status, 201);
  EXPECT_EQ(raw().text("SELECT count(*) FROM files WHERE json_extract(body, '$.name') LIKE 'slow%'"), "0");
}

TEST_F(ServeFiles, ALargeUploadIsHashedAndStoredWithoutBeingHeldInMemory) {
  constexpr std::size_t kSize = 50u << 20;
  std::string body(kSize, '\0');
  std::uint32_t x = 2463534242u;
  for (char& c : body) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x);
  }
  const long before = peak_memory_kib();
  ASSERT_GT(before, 0);
  const auto created = upload("name=big.bin", "application/octet-stream", body);
  ASSERT_EQ(created.status, 201) << created.body;
  const std::string id = id_of(created);
  EXPECT_EQ(version_field(id, "sha256"), rux::hex_lower(rux::sha256(body)));
  EXPECT_EQ(version_field(id, "size_bytes"), std::to_string(kSize));
  // Holding the file would raise the peak by its size at least. The sanitizers' allocator
  // keeps freed chunks aside, so the peak means something only in the plain run.
#if !defined(__SANITIZE_ADDRESS__)
  const long grown = peak_memory_kib() - before;
  EXPECT_LT(grown, 16 * 1024) << "the service's peak memory grew by " << grown << " KiB";
#endif
}
