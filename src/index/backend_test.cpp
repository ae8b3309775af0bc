#include "index/backend.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "base/time.hpp"
#include "index/testing/temp_dir.hpp"

namespace rux::index {
namespace {

// A search service on loopback that answers each request with a fixed status and body
// and remembers what it was sent.
class FakeSearchService {
 public:
  FakeSearchService(int status, std::string body) : status_(status), body_(std::move(body)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 4);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve_one(); });
  }
  ~FakeSearchService() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    if (thread_.joinable()) thread_.join();
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The request line and body of the request served (after the client returned).
  std::string request_line;
  std::string content_type;
  std::string body;

 private:
  void serve_one() {
    const int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    std::string in;
    char buf[4096];
    std::size_t header_end = std::string::npos;
    std::size_t length = 0;
    for (;;) {
      const ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) break;
      in.append(buf, static_cast<std::size_t>(n));
      if (header_end == std::string::npos && (header_end = in.find("\r\n\r\n")) != std::string::npos) {
        std::string lower = in.substr(0, header_end);
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const std::size_t cl = lower.find("content-length:");
        if (cl != std::string::npos) length = std::stoul(lower.substr(cl + 15));
        const std::size_t ct = lower.find("content-type:");
        if (ct != std::string::npos) content_type = lower.substr(ct + 14, lower.find("\r\n", ct) - ct - 14);
      }
      if (header_end != std::string::npos && in.size() >= header_end + 4 + length) break;
    }
    request_line = in.substr(0, in.find("\r\n"));
    if (header_end != std::string::npos) body = in.substr(header_end + 4);
    const std::string answer = "HTTP/1.1 " + std::to_string(status_) + " X\r\ncontent-type: application/json\r\n" +
                               "content-length: " + std::to_string(body_.size()) + "\r\nconnection: close\r\n\r\n" +
                               body_;
    (void)!::write(c, answer.data(), answer.size());
    ::close(c);
  }

  int status_;
  std::string body_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

SearchRequest sample_request() {
  SearchRequest r;
  r.q = "plan \"q3\"";
  r.readers = {{ReaderKind::Space, "w1"}, {ReaderKind::ServiceIdentity, "s1"}};
  r.kinds = {DocumentKind::FileContent, DocumentKind::Message};
  r.to = 1'700'000'000;
  r.near_workspace_id = "w9";
  r.language = 5;
  r.offset = 20;
  r.limit = 10;
  return r;
}

TEST(SearchServiceClient, SendsEveryKeyInOrderWithNullForAbsentValues) {
  FakeSearchService service(200, R"({"hits":[],"more":false})");
  SearchServiceClient client(service.url() + "//");
  auto results = client.query("org1", sample_request());
  ASSERT_TRUE(results.has_value()) << results.error();
  EXPECT_EQ(*results, Results{});
  EXPECT_EQ(service.request_line, "POST /internal/organisations/org1/query HTTP/1.1");
  EXPECT_EQ(service.content_type, "application/json");
  EXPECT_EQ(service.body,
            R"({"text":"plan \"q3\"","readers":[{"kind":"workspace","id":"w1"},{"kind":"service_identity","id":"s1"}],)"
            R"("kinds":["file_content","message"],"workspace_id":null,"author":null,"from":null,"to":1700000000,)"
            R"("sort":"relevance","near_workspace":"w9","lang":"el","offset":20,"limit":10})");
}

TEST(SearchServiceClient, ReadsHitsAndRefusesAnswersThatAreNotResults) {
  const std::string hit =
      R"({"id":"message:c:m","kind":"message","workspace_id":"w1","title":"t","path":"p","updated_at":5,)"
      R"("revision":2,"score":1.5,"conversation_id":"c","snippet":{"text":"ab","highlights":[{"start":0,"end":1}]}})";
  {
    FakeSearchService service(200, R"({"hits":[)" + hit + R"(],"more":true})");
    auto results = SearchServiceClient(service.url()).query("o", sample_request());
    ASSERT_TRUE(results.has_value()) << results.error();
    ASSERT_EQ(results->hits.size(), 1u);
    EXPECT_TRUE(results->more);
    EXPECT_EQ(results->hits[0].kind, DocumentKind::Message);
    EXPECT_EQ(results->hits[0].conversation_id, "c");
    EXPECT_EQ(results->hits[0].snippet->highlights, (std::vector<Highlight>{{0, 1}}));
  }
  {
    FakeSearchService service(200, "[[],false]");  // the array form reads the same
    EXPECT_TRUE(SearchServiceClient(service.url()).query("o", sample_request()).has_value());
  }
  const std::pair<int, std::string> refused[] = {
      {200, R"({"hits":[]})"},  // no `more`
      {404, R"({"hits":[],"more":false})"},
      {503, ""},
      {200, "not json"},
      {200, R"({"hits":[{"id":"x","kind":"record","workspace_id":"w","title":"","path":"","updated_at":0,"revision":0,"score":0}],"more":false})"},
  };
  for (const auto& [status, body] : refused) {
    FakeSearchService service(status, body);
    EXPECT_FALSE(SearchServiceClient(service.url()).query("o", sample_request()).has_value()) << status << body;
  }
}

TEST(SearchServiceClient, AnUnreachableServiceIsAnError) {
  std::string url;
  { FakeSearchService gone(200, ""); url = gone.url(); }
  EXPECT_FALSE(SearchServiceClient(url, std::chrono::milliseconds(500)).query("o", sample_request()).has_value());
}

TEST(InProcessSearchBackend, SearchesTheOrganisationsCurrentIndexAtTheClocksTime) {
  testing::TempDir tmp;
  auto indexes = std::make_shared<SearchIndexes>(tmp.path());
  auto clock = std::make_shared<ManualClock>(Timestamp{1'700'000'000, 0});
  InProcessSearchBackend backend(indexes, clock);
  auto index = *index_open_current(*indexes, "org");
  IndexDocument d;
  d.id = "file:1";
  d.workspace_id = "w1";
  d.readers = {{ReaderKind::Space, "w1"}};
  d.title = "Budget";
  d.updated_at = 1'700'000'000;
  ASSERT_TRUE(index_upsert_document(*index, d).has_value());
  ASSERT_TRUE(index_commit(*index).has_value());
  SearchRequest r;
  r.q = "budget";
  r.readers = d.readers;
  r.limit = 5;
  auto results = backend.query("org", r);
  ASSERT_TRUE(results.has_value()) << results.error();
  ASSERT_EQ(results->hits.size(), 1u);
  EXPECT_FALSE(backend.query("bad/id", r).has_value());
}

}  // namespace
}  // namespace rux::index
