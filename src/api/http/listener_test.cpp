// The frame through a real loopback listener: a router of the public routes plus a few
// test routes (one that throws, one that reads a JSON body, one that streams, one that
// answers later), driven by a plain HTTP client over keep-alive connections.
#include "api/http/listener.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "api/http/body_stream.hpp"
#include "api/http/json_answer.hpp"
#include "base/record_codec_impl.hpp"
#include "api/http/json_body.hpp"
#include "api/http/error_body.hpp"
#include "api/http/router.hpp"
#include "api/http/testing/http_client.hpp"
#include "base/sleeper.hpp"
#include "core/app_state.hpp"

namespace rux::http {
namespace {

using testing::HttpClient;

// A body with one optional field, and one with a required field.
struct ConnectBody {
  std::optional<std::string> return_to;
};
struct NameBody {
  std::string workspace_id;
};
constexpr auto describe(codec::Tag<ConnectBody>) {
  return codec::record("ConnectBody", codec::field("return_to", &ConnectBody::return_to));
}
constexpr auto describe(codec::Tag<NameBody>) {
  return codec::record("NameBody", codec::field("workspace_id", &NameBody::workspace_id));
}

}  // namespace
}  // namespace rux::http

RUX_RECORD_CODEC(rux::http::ConnectBody)
RUX_RECORD_CODEC(rux::http::NameBody)

namespace rux::http {
namespace {

// Answers of /test/hold, completed by the test.
struct Held {
  std::mutex mu;
  std::vector<Completer> waiting;
  std::condition_variable arrived;

  void complete_all() {
    std::lock_guard lock(mu);
    for (auto& c : waiting) c.complete(Response::json(200, R"({"held":true})"));
    waiting.clear();
  }
  bool wait_for(std::size_t n) {
    std::unique_lock lock(mu);
    return arrived.wait_for(lock, std::chrono::seconds(5), [&] { return waiting.size() >= n; });
  }
};

RouteTable test_routes(std::shared_ptr<Held> held = std::make_shared<Held>()) {
  RouteTable routes;
  routes.add({.method = "GET", .path = "/test/hold"}, [held](const AppState&, Request&) -> Answer {
    auto [answer, completer] = Answer::deferred();
    std::lock_guard lock(held->mu);
    held->waiting.push_back(completer);
    held->arrived.notify_all();
    return std::move(answer);
  });
  register_all_routes(routes);
  routes.add({.method = "GET", .path = "/test/panic"},
             [](const AppState&, Request&) -> Answer { throw std::runtime_error("secret detail"); });
  routes.add({.method = "POST", .path = "/test/json"}, [](const AppState&, Request& request) -> Answer {
    auto value = read_json_value(request);
    if (!value) return ErrorBody::to_json(value.error());
    return json_answer(200, boost::json::object{{"kind", value->is_object() ? "object" : "other"}});
  });
  routes.add({.method = "POST", .path = "/test/connect"}, [](const AppState&, Request& request) -> Answer {
    auto body = read_json_body<ConnectBody>(request);
    if (!body) return ErrorBody::to_json(body.error());
    return json_answer(200, boost::json::object{{"return_to", body->return_to ? *body->return_to : "-"}});
  });
  routes.add({.method = "POST", .path = "/test/name"}, [](const AppState&, Request& request) -> Answer {
    auto body = read_json_body<NameBody>(request);
    if (!body) return ErrorBody::to_json(body.error());
    return json_answer(200, boost::json::object{{"workspace_id", body->workspace_id}});
  });
  routes.add({.method = "GET", .path = "/test/stream"}, [](const AppState&, Request&) -> Answer {
    Response r;
    r.headers.set("content-type", "text/event-stream");
    r.stream = std::make_shared<BodyStream>(2);
    std::thread([s = r.stream] {
      for (int i = 0; i < 5; ++i) s->push("data: " + std::to_string(i) + "\n\n");
      s->finish();
    }).detach();
    return r;
  });
  routes.add({.method = "GET", .path = "/test/sized"}, [](const AppState&, Request&) -> Answer {
    Response r;
    r.headers.set("content-type", "application/zip");
    r.headers.set("content-length", "10");
    r.stream = std::make_shared<BodyStream>(1);
    std::thread([s = r.stream] {
      for (const char* part : {"01234", "56789"}) s->push(part);
      s->finish();
    }).detach();
    return r;
  });
  routes.add({.method = "GET", .path = "/test/later"}, [](const AppState&, Request&) -> Answer {
    auto [answer, completer] = Answer::deferred();
    std::thread([completer] { completer.complete(Response::json(200, R"({"later":true})")); }).detach();
    return std::move(answer);
  });
  routes.add({.method = "GET", .path = "/test/big"},
             [](const AppState&, Request&) -> Answer { return Response::text(200, "text/plain", std::string(4096, 'a')); });
  return routes;
}

class ListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    router_ = std::make_shared<ApiRouter>(std::make_shared<AppState>(), test_routes());
    network_ = std::make_shared<NetworkThreads>(4);
    auto l = Listener::start(router_, *network_, ListenerOptions{});
    ASSERT_TRUE(l.has_value()) << l.error().message;
    listener_ = std::move(*l);
  }
  void TearDown() override {
    listener_->stop();
    network_->stop();
    listener_.reset();
  }

  std::shared_ptr<ApiRouter> router_;
  std::shared_ptr<NetworkThreads> network_;
  std::unique_ptr<Listener> listener_;
};

TEST_F(ListenerTest, PublicRoutesNotFoundAndRequestIds) {
  HttpClient client(listener_->port());
  auto health = client.send("GET", "/healthz");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body, R"({"status":"ok"})");
  EXPECT_EQ(health.header("x-request-id").size(), 36u);

  auto missing = client.send("GET", "/v1/nope");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, R"({"error":{"code":"not_found","message":"route not found"}})");
  EXPECT_FALSE(missing.header("x-request-id").empty());
  EXPECT_NE(missing.header("x-request-id"), health.header("x-request-id"));

  auto kept = client.send("GET", "/healthz", {{"x-request-id", "abc-123"}});
  EXPECT_EQ(kept.header("x-request-id"), "abc-123");

  auto ready = client.send("GET", "/readyz");
  EXPECT_EQ(ready.status, 200);
  EXPECT_EQ(ready.body, R"({"events":"disabled","status":"ok","store":"ok"})");
  EXPECT_EQ(ready.header("cache-control"), "no-store");

  auto info = client.send("GET", "/v1/auth/info");
  const auto v = boost::json::parse(info.body);
  EXPECT_EQ(v.at("mode"), "local");
  EXPECT_EQ(v.at("signup_enabled"), false);
  EXPECT_EQ(v.at("capabilities").at("passkeys"), false);
}

TEST_F(ListenerTest, AThrowingHandlerAnswers500AndTheListenerKeepsServing) {
  HttpClient client(listener_->port());
  auto r = client.send("GET", "/test/panic", {{"origin", "rux://localhost"}});
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, R"({"error":{"code":"internal","message":"an internal error occurred"}})");
  EXPECT_FALSE(r.header("x-request-id").empty());
  EXPECT_TRUE(r.header("access-control-allow-origin").empty());  // panic catching sits outside CORS
  EXPECT_EQ(client.send("GET", "/healthz").status, 200);
  HttpClient other(listener_->port());
  EXPECT_EQ(other.send("GET", "/healthz").status, 200);
}

TEST_F(ListenerTest, JsonBodyRefusals) {
  HttpClient client(listener_->port());
  // The origin the desktop bridge sends: unsafe methods need it.
  const std::vector<std::pair<std::string, std::string>> json = {{"content-type", "application/json"},
                                                                 {"origin", "rux://localhost"}};
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int status;
    std::string message_start;
  };
  std::string deep(100'000, '[');
  deep += std::string(100'000, ']');
  const Case cases[] = {
      {{{"content-type", "text/plain"}, {"origin", "rux://localhost"}}, "{}", 415, "Expected request with `Content-Type: application/json`"},
      {{{"origin", "rux://localhost"}}, "{}", 415, "Expected request with `Content-Type: application/json`"},
      {json, std::string((2u << 20) + 1, ' '), 413, "Failed to buffer the request body: length limit exceeded"},
      {json, "{nope", 400, "Failed to parse the request body as JSON: "},
      {json, deep, 400, "Failed to parse the request body as JSON: "},
  };
  for (const auto& c : cases) {
    // A body refused before it is read closes its connection: each case has its own.
    HttpClient fresh(listener_->port());
    auto r = fresh.send("POST", "/test/json", c.headers, c.body);
    ASSERT_EQ(r.status, c.status) << r.body;
    const auto error = boost::json::parse(r.body).at("error");
    EXPECT_EQ(error.at("code"), "invalid_body");
    EXPECT_TRUE(std::string(error.at("message").as_string()).starts_with(c.message_start)) << r.body;
  }
  // A body of exactly the limit is read; so is a chunked one.
  std::string at_limit = "{}" + std::string((2u << 20) - 2, ' ');
  EXPECT_EQ(client.send("POST", "/test/json", json, at_limit).status, 200);
  EXPECT_EQ(client.send("POST", "/test/json", {{"content-type", "application/json; charset=utf-8"}, {"origin", "rux://localhost"}},
                        R"({"a":1})", true)
                .body,
            R"({"kind":"object"})");
}

TEST_F(ListenerTest, TypedBodies) {
  HttpClient client(listener_->port());
  // The origin the desktop bridge sends: unsafe methods need it.
  const std::vector<std::pair<std::string, std::string>> json = {{"content-type", "application/json"},
                                                                 {"origin", "rux://localhost"}};
  struct Case {
    const char* path;
    std::string body;
    int status;
    const char* answer;
  };
  const Case cases[] = {
      {"/test/connect", R"({"return_to":"/x","other":1})", 200, R"({"return_to":"/x"})"},
      {"/test/connect", "{}", 200, R"({"return_to":"-"})"},
      {"/test/connect", R"(["/y"])", 200, R"({"return_to":"/y"})"},
      {"/test/connect", R"("text")", 422,
       R"({"error":{"code":"invalid_body","message":"Failed to deserialize the JSON body into the target type: invalid type: string \"text\", expected struct ConnectBody"}})"},
      {"/test/name", "{}", 422,
       R"({"error":{"code":"invalid_body","message":"Failed to deserialize the JSON body into the target type: missing field `workspace_id`"}})"},
      {"/test/name", R"({"space_id":"a"})", 200, R"({"workspace_id":"a"})"},
      {"/test/name", R"({"space_id":"a","workspace_id":"b"})", 200, R"({"workspace_id":"a"})"},
  };
  for (const auto& c : cases) {
    auto r = client.send("POST", c.path, json, c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.body, c.answer) << c.body;
  }
}

TEST_F(ListenerTest, StreamedDeferredAndCompressedAnswers) {
  HttpClient client(listener_->port());
  auto stream = client.send("GET", "/test/stream", {{"accept-encoding", "gzip"}});
  EXPECT_EQ(stream.status, 200);
  EXPECT_EQ(stream.header("transfer-encoding"), "chunked");
  EXPECT_TRUE(stream.header("content-encoding").empty());
  EXPECT_EQ(stream.body, "data: 0\n\ndata: 1\n\ndata: 2\n\ndata: 3\n\ndata: 4\n\n");

  // A stream that announces its length is sent as plain bytes under that length, and
  // the connection serves the next request.
  auto sized = client.send("GET", "/test/sized");
  EXPECT_EQ(sized.status, 200);
  EXPECT_EQ(sized.header("content-length"), "10");
  EXPECT_TRUE(sized.header("transfer-encoding").empty());
  EXPECT_EQ(sized.body, "0123456789");

  auto later = client.send("GET", "/test/later");
  EXPECT_EQ(later.body, R"({"later":true})");
  EXPECT_FALSE(later.header("x-request-id").empty());

  auto big = client.send("GET", "/test/big", {{"accept-encoding", "gzip"}});
  EXPECT_EQ(big.header("content-encoding"), "gzip");
  EXPECT_LT(big.body.size(), 4096u);
  auto small = client.send("GET", "/healthz", {{"accept-encoding", "gzip"}});  // 15 bytes: left alone
  EXPECT_TRUE(small.header("content-encoding").empty());

}

TEST(Listener, RefusesAddressesThatAreNotLoopback) {
  auto network = std::make_shared<NetworkThreads>(1);
  auto router = build_router(std::make_shared<AppState>());
  for (const char* address : {"0.0.0.0", "192.168.1.10", "::"}) {
    auto l = Listener::start(router, *network, ListenerOptions{.address = address});
    EXPECT_FALSE(l.has_value()) << address;
  }
  EXPECT_TRUE(is_loopback_address("127.0.0.2"));
  EXPECT_TRUE(is_loopback_address("::1"));
}


// --- what any local process can do to the listener

using namespace std::chrono_literals;

// A plain socket that writes bytes as given and reads what comes back, for requests the
// test client would not send (no host, a smuggled body, a trickle).
class Raw {
 public:
  explicit Raw(std::uint16_t port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Raw() { close(fd_); }
  Raw(const Raw&) = delete;
  Raw& operator=(const Raw&) = delete;

  [[nodiscard]] bool connected() const { return ok_; }
  // False once the listener has closed the connection.
  bool send(std::string_view bytes) { return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size()); }
  // Everything that arrives until the connection closes or `within` passes.
  std::string read_all(std::chrono::milliseconds within = 2s) {
    std::string out;
    const auto until = std::chrono::steady_clock::now() + within;
    while (!closed_) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left <= 0ms) break;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[4096];
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed_ = true;
        break;
      }
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
  // Reads until one whole answer head and `body` bytes of it (by content-length) are in.
  // An interim "100 Continue" before it is left out.
  std::string read_answer(std::chrono::milliseconds within = 2s) {
    std::string out;
    const auto until = std::chrono::steady_clock::now() + within;
    for (;;) {
      const auto head_end = out.find("\r\n\r\n");
      if (head_end != std::string::npos && out.starts_with("HTTP/1.1 100 ")) {
        out.erase(0, head_end + 4);
        continue;
      }
      if (head_end != std::string::npos) {
        const auto cl = out.find("content-length: ");
        const std::size_t length = cl == std::string::npos ? 0 : std::stoul(out.substr(cl + 16));
        if (out.size() >= head_end + 4 + length) return out;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left <= 0ms) return out;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return out;
      char buf[4096];
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed_ = true;
        return out;
      }
      out.append(buf, static_cast<std::size_t>(n));
    }
  }
  // Sends without blocking until all is sent or the listener has taken nothing for
  // `quiet`; answers how much it took.
  std::size_t send_until_held(std::string_view bytes, std::chrono::milliseconds quiet = 300ms) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
      pollfd p{fd_, POLLOUT, 0};
      if (poll(&p, 1, static_cast<int>(quiet.count())) <= 0) break;
    }
    return sent;
  }
  // Says that nothing more will be sent.
  void end_sending() { shutdown(fd_, SHUT_WR); }
  // True when the listener closes the connection within `within`.
  bool closed_within(std::chrono::milliseconds within) {
    read_all(within);
    return closed_;
  }

 private:
  int fd_;
  bool ok_ = false;
  bool closed_ = false;
};

template <class F>
bool wait_until(F done) {
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

int status_of(std::string_view answer) {
  return answer.starts_with("HTTP/1.1 ") && answer.size() >= 12 ? std::stoi(std::string(answer.substr(9, 3))) : 0;
}

class GuardedListenerTest : public ::testing::Test {
 protected:
  void start(ListenerOptions options) {
    router_ = std::make_shared<ApiRouter>(std::make_shared<AppState>(), test_routes(held_));
    auto l = Listener::start(router_, *network_, std::move(options));
    ASSERT_TRUE(l.has_value()) << l.error().message;
    listener_ = std::move(*l);
  }
  void TearDown() override {
    held_->complete_all();
    if (listener_) listener_->stop();
    network_->stop();
  }
  std::uint16_t port() const { return listener_->port(); }
  std::string get(std::string_view path, std::string_view extra_headers = "") {
    Raw c(port());
    c.send("GET " + std::string(path) + " HTTP/1.1\r\nhost: 127.0.0.1\r\n" + std::string(extra_headers) + "\r\n");
    return c.read_answer();
  }

  std::shared_ptr<Held> held_ = std::make_shared<Held>();
  std::shared_ptr<ApiRouter> router_;
  std::shared_ptr<NetworkThreads> network_ = std::make_shared<NetworkThreads>(4);
  std::unique_ptr<Listener> listener_;
};

TEST_F(GuardedListenerTest, SlowAndSilentClientsAreClosedByTheirDeadlinesWhileOthersAreServed) {
  start({.idle_timeout = 300ms, .header_timeout = 150ms, .body_timeout = 150ms});
  struct Case {
    const char* what;
    std::string first;    // sent at once
    bool trickle;         // then one byte every 20 ms, never finishing
  };
  const Case cases[] = {
      {"silent from the start", "", false},
      {"a head that trickles in", "GET /healthz HTTP/1.1\r\nhost: 127.0.0.1\r\n", true},
      {"a body that trickles in",
       "POST /test/json HTTP/1.1\r\nhost: 127.0.0.1\r\ncontent-type: application/json\r\n"
       "origin: rux://localhost\r\ncontent-length: 1000\r\n\r\n[",
       true},
  };
  // Many of each at once; they must not hold up anyone else.
  std::vector<std::unique_ptr<Raw>> clients;
  for (int i = 0; i < 60; ++i) {
    for (const auto& c : cases) {
      clients.push_back(std::make_unique<Raw>(port()));
      ASSERT_TRUE(clients.back()->connected());
      clients.back()->send(c.first);
    }
  }
  const auto started = std::chrono::steady_clock::now();
  std::atomic<bool> trickling = true;
  std::thread trickle([&] {
    while (trickling) {
      for (std::size_t i = 0; i < clients.size(); ++i)
        if (cases[i % std::size(cases)].trickle) clients[i]->send("x");
      std::this_thread::sleep_for(20ms);
    }
  });
  for (int i = 0; i < 5; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(status_of(get("/healthz")), 200);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms);
  }
  for (std::size_t i = 0; i < clients.size(); ++i)
    EXPECT_TRUE(clients[i]->closed_within(3s)) << cases[i % std::size(cases)].what;
  EXPECT_GE(std::chrono::steady_clock::now() - started, 150ms);
  trickling = false;
  trickle.join();

  // A keep-alive connection is closed once it has been idle for its deadline, not before.
  Raw kept(port());
  kept.send("GET /healthz HTTP/1.1\r\nhost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(status_of(kept.read_answer()), 200);
  EXPECT_FALSE(kept.closed_within(100ms));
  EXPECT_TRUE(kept.closed_within(2s));
}

TEST_F(GuardedListenerTest, PastTheConnectionCapTheLongestIdleMakesRoomElseTheNewcomerGets503) {
  start({.max_connections = 3});
  // Idle connections are given up for a new one.
  std::vector<std::unique_ptr<Raw>> idle;
  for (int i = 0; i < 3; ++i) idle.push_back(std::make_unique<Raw>(port()));
  // The three are accepted before the newcomers arrive, so the oldest is the one to go.
  ASSERT_TRUE(wait_until([&] { return listener_->connections() == 3; }));
  for (int i = 0; i < 3; ++i) ASSERT_EQ(status_of(get("/healthz")), 200) << i;
  EXPECT_TRUE(idle.front()->closed_within(10s));
  idle.clear();
  ASSERT_TRUE(wait_until([&] { return listener_->connections() == 0; }));

  // So are connections still sending their head.
  std::vector<std::unique_ptr<Raw>> partial;
  for (int i = 0; i < 3; ++i) {
    partial.push_back(std::make_unique<Raw>(port()));
    partial.back()->send("GET /healthz HTTP/1.1\r\n");
  }
  ASSERT_TRUE(wait_until([&] { return listener_->connections() == 3; }));
  EXPECT_EQ(status_of(get("/healthz")), 200);
  EXPECT_TRUE(partial.front()->closed_within(10s));
  partial.clear();
  ASSERT_TRUE(wait_until([&] { return listener_->connections() == 0; }));

  // Three answers under way: nobody is idle, so the fourth is refused.
  std::vector<std::unique_ptr<Raw>> busy;
  for (int i = 0; i < 3; ++i) {
    busy.push_back(std::make_unique<Raw>(port()));
    busy.back()->send("GET /test/hold HTTP/1.1\r\nhost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(held_->wait_for(static_cast<std::size_t>(i) + 1));
  }
  const std::string refused = get("/healthz");
  EXPECT_EQ(status_of(refused), 503) << refused;
  EXPECT_NE(refused.find(R"("code":"unavailable")"), std::string::npos) << refused;
  EXPECT_NE(refused.find("retry-after: 2"), std::string::npos) << refused;

  held_->complete_all();
  for (auto& b : busy) EXPECT_EQ(status_of(b->read_answer()), 200);
  EXPECT_EQ(status_of(get("/healthz")), 200);
}

TEST_F(GuardedListenerTest, BodiesAreRefusedBeforeTheyAreReadByRouteLimitAndShareOneBudget) {
  start({.body_budget = 4096});
  const std::string post_json = "POST /test/json HTTP/1.1\r\nhost: 127.0.0.1\r\ncontent-type: application/json\r\n"
                                "origin: rux://localhost\r\n";
  const std::string too_large = R"({"error":{"code":"invalid_body","message":"Failed to buffer the request body: length limit exceeded"}})";
  struct Case {
    const char* what;
    std::string head;  // no body is sent
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"a GET route takes no body", "GET /healthz HTTP/1.1\r\nhost: 127.0.0.1\r\ncontent-length: 10485760\r\n\r\n", 413,
       too_large},
      {"past a JSON route's limit", post_json + "content-length: 2097153\r\n\r\n", 413, too_large},
      {"within the route's limit but past the budget", post_json + "content-length: 5000\r\n\r\n", 503, ""},
      {"with 100-continue the refusal comes instead of the go-ahead",
       "GET /healthz HTTP/1.1\r\nhost: 127.0.0.1\r\nexpect: 100-continue\r\ncontent-length: 10\r\n\r\n", 413, too_large},
  };
  for (const auto& c : cases) {
    Raw client(port());
    client.send(c.head);
    const std::string answer = client.read_answer();
    EXPECT_EQ(status_of(answer), c.status) << c.what << ": " << answer;
    if (!c.body.empty()) {
      EXPECT_TRUE(answer.ends_with(c.body)) << c.what << ": " << answer;
    }
    EXPECT_NE(answer.find("connection: close"), std::string::npos) << c.what;
    EXPECT_TRUE(client.closed_within(2s)) << c.what;
  }

  // A chunked body is held to the same limit as it arrives.
  Raw chunked(port());
  chunked.send("GET /healthz HTTP/1.1\r\nhost: 127.0.0.1\r\ntransfer-encoding: chunked\r\n\r\n5\r\nhello\r\n");
  EXPECT_EQ(status_of(chunked.read_answer()), 413);

  // The budget is given back: a body that fits is read and answered, twice in a row.
  Raw fits(port());
  for (int i = 0; i < 2; ++i) {
    fits.send(post_json + "content-length: 3000\r\n\r\n[" + std::string(2998, ' ') + "]");
    const std::string answer = fits.read_answer();
    EXPECT_EQ(status_of(answer), 200) << answer;
  }
}

TEST_F(GuardedListenerTest, FramingAndHostChecks) {
  start({});
  const std::string p = std::to_string(port());
  struct Case {
    const char* what;
    std::string request;
    int status;
  };
  const Case cases[] = {
      {"a coding after chunked leaves the length unknown",
       "POST /test/json HTTP/1.1\r\nhost: 127.0.0.1\r\ntransfer-encoding: gzip\r\norigin: rux://localhost\r\n\r\n"
       "GET /test/panic HTTP/1.1\r\nhost: 127.0.0.1\r\n\r\n",
       400},
      {"chunked, then gzip", "POST /test/json HTTP/1.1\r\nhost: 127.0.0.1\r\ntransfer-encoding: chunked, gzip\r\n\r\n", 400},
      {"no host", "GET /healthz HTTP/1.1\r\n\r\n", 400},
      {"no host, HTTP/1.0", "GET /healthz HTTP/1.0\r\n\r\n", 400},
      {"two hosts", "GET /healthz HTTP/1.1\r\nhost: 127.0.0.1\r\nhost: 127.0.0.1\r\n\r\n", 400},
      {"a name that is not this machine", "GET /healthz HTTP/1.1\r\nhost: rebound.example:" + p + "\r\n\r\n", 400},
      {"an address that is not loopback", "GET /healthz HTTP/1.1\r\nhost: 192.168.1.10\r\n\r\n", 400},
      {"an empty host", "GET /healthz HTTP/1.1\r\nhost: \r\n\r\n", 400},
      {"localhost with the port", "GET /healthz HTTP/1.1\r\nhost: LocalHost:" + p + "\r\n\r\n", 200},
      {"another loopback address", "GET /healthz HTTP/1.1\r\nhost: 127.0.0.2\r\n\r\n", 200},
      {"IPv6 loopback", "GET /healthz HTTP/1.1\r\nhost: [::1]:" + p + "\r\n\r\n", 200},
      {"a malformed head", "GET /healthz HTTP/1.1\r\nhost 127.0.0.1\r\n\r\n", 400},
  };
  for (const auto& c : cases) {
    Raw client(port());
    client.send(c.request);
    // A refusal closes the connection; an answer keeps it open.
    const std::string answer = c.status == 200 ? client.read_answer() : client.read_all(2s);
    EXPECT_EQ(status_of(answer), c.status) << c.what << ": " << answer;
    // One answer only: nothing that followed a refused head ran as a request.
    EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << c.what << ": " << answer;
    if (c.status == 400) {
      EXPECT_NE(answer.find(R"("code":"bad_request")"), std::string::npos) << answer;
    }
  }

  // Expect: 100-continue is answered before the body is sent.
  Raw client(port());
  client.send("POST /test/json HTTP/1.1\r\nhost: 127.0.0.1\r\ncontent-type: application/json\r\n"
              "origin: rux://localhost\r\nexpect: 100-continue\r\ncontent-length: 2\r\n\r\n");
  EXPECT_EQ(client.read_all(300ms), "HTTP/1.1 100 Continue\r\n\r\n");
  client.send("{}");
  const std::string answer = client.read_answer();
  EXPECT_EQ(status_of(answer), 200) << answer;
  EXPECT_TRUE(answer.ends_with(R"({"kind":"object"})")) << answer;
}

TEST_F(GuardedListenerTest, StopFinishesAnswersUnderWayAndClosesTheRest) {
  start({.drain_timeout = 5s});
  Raw idle(port());
  Raw busy(port());
  busy.send("GET /test/hold HTTP/1.1\r\nhost: 127.0.0.1\r\n\r\n");
  ASSERT_TRUE(held_->wait_for(1));
  ASSERT_EQ(status_of(get("/healthz")), 200);  // the idle one is surely accepted by now

  auto stopped = std::async(std::launch::async, [&] { listener_->stop(); });
  EXPECT_TRUE(idle.closed_within(2s));
  EXPECT_EQ(stopped.wait_for(100ms), std::future_status::timeout) << "stop() did not wait for the answer under way";
  held_->complete_all();
  ASSERT_EQ(stopped.wait_for(5s), std::future_status::ready);
  const std::string answer = busy.read_all(2s);
  EXPECT_EQ(status_of(answer), 200) << answer;
  EXPECT_NE(answer.find("connection: close"), std::string::npos) << answer;
  EXPECT_TRUE(answer.ends_with(R"({"held":true})")) << answer;
  EXPECT_EQ(listener_->connections(), 0u);
}

TEST_F(GuardedListenerTest, DeferredAnswersCompletedElsewhereWhileClientsLeave) {
  // Answers completed on the test's thread while their clients hang up and the listener
  // closes them: each write and close is on the connection's strand (run under TSan).
  start({});
  for (int round = 0; round < 20; ++round) {
    std::vector<std::unique_ptr<Raw>> clients;
    for (int i = 0; i < 10; ++i) {
      clients.push_back(std::make_unique<Raw>(port()));
      clients.back()->send("GET /test/hold HTTP/1.1\r\nhost: 127.0.0.1\r\n\r\n");
    }
    ASSERT_TRUE(held_->wait_for(10));
    std::thread leave([&] {
      for (std::size_t i = 0; i < clients.size(); i += 2) clients[i].reset();
    });
    held_->complete_all();
    leave.join();
    for (std::size_t i = 1; i < clients.size(); i += 2) EXPECT_EQ(status_of(clients[i]->read_answer()), 200);
  }
  EXPECT_EQ(status_of(get("/healthz")), 200);
}


TEST_F(GuardedListenerTest, OutOfDescriptorsAcceptingBacksOffAndIdleConnectionsMakeRoom) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // Their runtimes open descriptors of their own (to check memory, to report) and fail
  // when there are none.
  GTEST_SKIP() << "needs every descriptor of the process, which the sanitizers' runtime uses too";
#endif
  start({.max_connections = 100'000});
  std::vector<std::unique_ptr<Raw>> idle;
  for (int i = 0; i < 20; ++i) idle.push_back(std::make_unique<Raw>(port()));
  ASSERT_TRUE(wait_until([&] { return listener_->connections() == 20; }));

  // Every descriptor of the process taken: the listener cannot accept anyone.
  rlimit saved{};
  getrlimit(RLIMIT_NOFILE, &saved);
  rlimit low = saved;
  low.rlim_cur = 512;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  const int health = socket(AF_INET, SOCK_STREAM, 0);
  std::vector<int> waiting(30);
  for (int& fd : waiting) fd = socket(AF_INET, SOCK_STREAM, 0);
  std::vector<int> filler;
  for (int fd; (fd = dup(0)) >= 0;) filler.push_back(fd);
  auto give_back = [&] {
    for (int fd : filler) close(fd);
    filler.clear();
    setrlimit(RLIMIT_NOFILE, &saved);
  };

  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port());
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(health, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const std::string_view request = "GET /healthz HTTP/1.1\r\nhost: 127.0.0.1\r\n\r\n";
  ::send(health, request.data(), request.size(), MSG_NOSIGNAL);
  // An idle connection is closed to make room, and the newcomer is answered.
  pollfd p{health, POLLIN, 0};
  const bool answered = poll(&p, 1, 3000) == 1;
  char buf[512] = {};
  const ssize_t n = answered ? recv(health, buf, sizeof buf - 1, 0) : 0;
  EXPECT_GT(n, 0);
  EXPECT_EQ(status_of(std::string_view(buf, n > 0 ? static_cast<std::size_t>(n) : 0)), 200);
  EXPECT_LT(listener_->connections(), 21u);

  // Still out of descriptors, with more clients waiting than there are idle connections
  // to close: the accept loop waits between tries instead of retrying at once.
  for (int fd : waiting) connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(300ms);
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  const auto cpu = [](const rusage& r) {
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) * 1e-6;
  };
  const double share = (cpu(after) - cpu(before)) / std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  give_back();
  close(health);
  for (int fd : waiting) close(fd);
  EXPECT_LT(share, 0.2);
  EXPECT_EQ(status_of(get("/healthz")), 200);
}


// A route that reads its body as it arrives: the handler waits at a gate before it
// reads, then records how the read ended ("read N" or "failed: why") and answers it.
struct UploadProbe {
  std::mutex mu;
  std::condition_variable changed;
  bool open = true;
  int started = 0;
  std::vector<std::string> outcomes;

  void set_open(bool value) {
    std::lock_guard lock(mu);
    open = value;
    changed.notify_all();
  }
  bool wait_started(int n) {
    std::unique_lock lock(mu);
    return changed.wait_for(lock, 5s, [&] { return started >= n; });
  }
  std::vector<std::string> recorded() {
    std::lock_guard lock(mu);
    return outcomes;
  }
  int started_count() {
    std::lock_guard lock(mu);
    return started;
  }
};

RouteTable upload_routes(const std::shared_ptr<UploadProbe>& probe) {
  RouteTable routes;
  register_all_routes(routes);
  routes.add({.method = "POST", .path = "/test/upload", .origin_exempt = true, .body_limit = 1u << 30,
              .streamed_body = true},
             [probe](const AppState& state, Request& request) -> Answer {
               if (request.query == "refuse") return Response::json(403, R"({"refused":true})");
               {
                 std::unique_lock lock(probe->mu);
                 ++probe->started;
                 probe->changed.notify_all();
                 probe->changed.wait(lock, [&] { return probe->open; });
               }
               auto body = request.body_stream ? received_body(request.body_stream, state.sleeper)
                                               : blob::body_of_bytes(request.body);
               std::uint64_t bytes = 0;
               std::string outcome;
               while (auto chunk = body->next()) {
                 if (!*chunk) {
                   outcome = "failed: " + chunk->error();
                   break;
                 }
                 bytes += (*chunk)->size();
               }
               if (outcome.empty()) outcome = "read " + std::to_string(bytes);
               {
                 std::lock_guard lock(probe->mu);
                 probe->outcomes.push_back(outcome);
                 probe->changed.notify_all();
               }
               return json_answer(outcome.starts_with("read") ? 200 : 400, boost::json::object{{"outcome", outcome}});
             });
  return routes;
}

class UploadListenerTest : public ::testing::Test {
 protected:
  void start(ListenerOptions options = {}) {
    auto state = std::make_shared<AppState>();
    state->sleeper = sleeper_;
    router_ = std::make_shared<ApiRouter>(state, upload_routes(probe_));
    auto l = Listener::start(router_, *network_, std::move(options));
    ASSERT_TRUE(l.has_value()) << l.error().message;
    listener_ = std::move(*l);
  }
  void TearDown() override {
    probe_->set_open(true);
    if (listener_) listener_->stop();
    network_->stop();
  }
  std::uint16_t port() const { return listener_->port(); }
  static std::string upload_head(std::uint64_t length, std::string_view query = "") {
    return "POST /test/upload" + std::string(query.empty() ? "" : "?") + std::string(query) +
           " HTTP/1.1\r\nhost: 127.0.0.1\r\ncontent-length: " + std::to_string(length) + "\r\n\r\n";
  }
  // Moves the fake time a second at a time until the handler has recorded `n` outcomes.
  bool let_time_pass_until(std::size_t n) {
    for (int i = 0; i < 20'000; ++i) {
      if (probe_->recorded().size() >= n) return true;
      sleeper_->advance(1s);
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }

  std::shared_ptr<ManualSleeper> sleeper_ = std::make_shared<ManualSleeper>();
  std::shared_ptr<UploadProbe> probe_ = std::make_shared<UploadProbe>();
  std::shared_ptr<ApiRouter> router_;
  std::shared_ptr<NetworkThreads> network_ = std::make_shared<NetworkThreads>(2);
  std::unique_ptr<Listener> listener_;
};

TEST_F(UploadListenerTest, AnUploadIsAdmittedByItsDeclaredLengthBeforeItsBodyIsRead) {
  start();
  struct Case {
    const char* what;
    std::string head;
    int status;
    std::string body;
  };
  const std::string post = "POST /test/upload HTTP/1.1\r\nhost: 127.0.0.1\r\n";
  const Case cases[] = {
      {"no length at all", post + "\r\n", 411,
       R"({"error":{"code":"length_required","message":"uploads need a Content-Length"}})"},
      {"a chunked body has no length", post + "transfer-encoding: chunked\r\n\r\n5\r\nhello\r\n", 411,
       R"({"error":{"code":"length_required","message":"uploads need a Content-Length"}})"},
      {"past the route's limit", post + "content-length: 1073741825\r\n\r\n", 413,
       R"({"error":{"code":"file_too_large","message":"files can have at most 1073741824 bytes",)"
       R"("details":{"max_bytes":1073741824}}})"},
  };
  for (const auto& c : cases) {
    Raw client(port());
    client.send(c.head);
    const std::string answer = client.read_answer();
    EXPECT_EQ(status_of(answer), c.status) << c.what << ": " << answer;
    EXPECT_TRUE(answer.ends_with(c.body)) << c.what << ": " << answer;
    EXPECT_TRUE(client.closed_within(2s)) << c.what;
  }
  EXPECT_EQ(probe_->started_count(), 0) << "a refused upload never reaches its handler";

  // An empty upload runs as any request, and the connection stays open for the next.
  Raw client(port());
  client.send(upload_head(0));
  EXPECT_EQ(status_of(client.read_answer()), 200);
  client.send(upload_head(3) + "abc");
  const std::string second = client.read_answer();
  EXPECT_TRUE(second.ends_with(R"({"outcome":"read 3"})")) << second;
}

TEST_F(UploadListenerTest, ABodyTheHandlerIsNotReadingIsHeldBackAtTheSocketThenPassedWhole) {
  start({.upload_threads = 1});
  probe_->set_open(false);
  constexpr std::size_t kSize = 64u << 20;
  const std::string body(kSize, 'x');
  Raw client(port());
  client.send(upload_head(kSize));
  ASSERT_TRUE(probe_->wait_started(1));
  // The listener takes a short queue and the sockets' buffers, then stops reading.
  const std::size_t taken = client.send_until_held(body);
  EXPECT_LT(taken, kSize / 4) << "the listener kept reading a body nobody took";

  // Every upload thread is busy: the next upload is turned away before it is read.
  Raw other(port());
  other.send(upload_head(10));
  EXPECT_EQ(status_of(other.read_answer()), 503);

  // Once the handler reads, the rest flows, and the keep-alive connection goes on.
  probe_->set_open(true);
  std::thread rest([&] { client.send(std::string_view(body).substr(taken)); });
  const std::string answer = client.read_answer(20s);
  rest.join();
  EXPECT_TRUE(answer.ends_with("{\"outcome\":\"read " + std::to_string(kSize) + "\"}")) << answer.substr(0, 200);
  client.send(upload_head(2) + "ok");
  EXPECT_EQ(status_of(client.read_answer()), 200);
}

TEST_F(UploadListenerTest, AnAnswerBeforeTheBodyEndsIsWrittenAndTheConnectionCloses) {
  start();
  for (const bool expect_continue : {false, true}) {
    std::string head = upload_head(1u << 20, "refuse");
    if (expect_continue) head.insert(head.size() - 2, "expect: 100-continue\r\n");
    Raw client(port());
    client.send(head + std::string(1000, 'x'));
    // The go-ahead, when asked for, is written whole before the answer.
    const std::string answer = client.read_answer();
    EXPECT_EQ(status_of(answer), 403) << answer;
    EXPECT_NE(answer.find("connection: close"), std::string::npos) << answer;
    EXPECT_TRUE(answer.ends_with(R"({"refused":true})")) << answer;
    // The client may go on sending for a moment without losing the answer.
    client.send(std::string(64 * 1024, 'x'));
    EXPECT_TRUE(client.closed_within(3s)) << expect_continue;
  }
}

TEST_F(UploadListenerTest, ABodyCutShortOrStalledEndsTheHandlersReadWithAFailure) {
  start();
  // The client closes its side before the declared length arrived.
  {
    Raw client(port());
    client.send(upload_head(100) + std::string(10, 'x'));
    client.end_sending();
    ASSERT_TRUE(wait_until([&] { return probe_->recorded().size() == 1; }));
    EXPECT_EQ(probe_->recorded()[0], "failed: the connection closed before the body was complete");
  }
  // The client stays connected but sends nothing more: after thirty seconds of its
  // silence on the handler's clock the read fails, and the answer goes out.
  Raw client(port());
  client.send(upload_head(100) + std::string(10, 'x'));
  ASSERT_TRUE(let_time_pass_until(2));
  EXPECT_EQ(probe_->recorded()[1], "failed: the request body stalled");
  const std::string answer = client.read_answer();
  EXPECT_EQ(status_of(answer), 400) << answer;
  EXPECT_TRUE(client.closed_within(3s));
}

}  // namespace
}  // namespace rux::http
