// The request time limit, end to end: a real Listener on loopback in front of the whole
// ApiRouter (every route of the API plus test routes) on four network threads, with the
// timers in the state and limits of a few milliseconds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <future>

#include <gtest/gtest.h>

#include "api/http/listener.hpp"
#include "api/http/router.hpp"
#include "api/http/listener.hpp"
#include "base/timer_queue.hpp"
#include "core/app_state.hpp"

namespace rux::http {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Reply {
  int status = 0;
  std::string body;
  Clock::duration took{};
};

// One request over a fresh connection, read until the server closes it.
Reply send_request(std::uint16_t port, std::string_view method, std::string_view path) {
  const auto start = Clock::now();
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  timeval timeout{.tv_sec = 10, .tv_usec = 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Reply reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return reply;
  }
  std::string out = std::string(method) + " " + std::string(path) +
                    " HTTP/1.1\r\nhost: 127.0.0.1\r\nconnection: close\r\ncontent-length: 0\r\n"
                    "authorization: Bearer session\r\n\r\n";
  (void)!::write(fd, out.data(), out.size());
  std::string in;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) in.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  reply.took = Clock::now() - start;
  if (in.size() > 12) reply.status = std::stoi(in.substr(9, 3));
  if (const auto end = in.find("\r\n\r\n"); end != std::string::npos) reply.body = in.substr(end + 4);
  return reply;
}

class TimeLimitTest : public ::testing::Test {
 protected:
  static constexpr auto kLimit = 150ms;
  static constexpr std::string_view kUploadPath = "/v1/test/upload";

  TimeLimitTest() {
    auto config = std::make_shared<ServiceConfig>();
    config->request_time_limit = kLimit;
    state_->config = config;
    state_->timers = timers_;

    RouteTable routes;
    register_all_routes(routes);
    // Blocks until the request is stopped, then answers anyway.
    routes.add({.method = "GET", .path = "/v1/test/slow", .operation_id = "testSlow"},
               [this](const AppState&, Request& r) -> Answer {
                 entered_.set_value();
                 std::mutex mu;
                 std::condition_variable_any never;
                 std::unique_lock lock(mu);
                 never.wait_for(lock, r.stop_token(), 10s, [] { return false; });
                 stopped_.set_value(r.stop_token().stop_requested());
                 return Response::text(200, "text/plain", "late");
               });
    // An upload that outlasts the limit: uploads have none.
    routes.add({.method = "POST", .path = "/v1/test/upload",
                .operation_id = "testUpload", .time_limit = TimeLimit::None},
               [](const AppState&, Request&) -> Answer {
                 std::this_thread::sleep_for(2 * kLimit);
                 return Response::json(201, "{}");
               });
    routes.add({.method = "GET", .path = "/v1/test/throws", .operation_id = "testThrows"},
               [](const AppState&, Request&) -> Answer { throw std::runtime_error("a bug"); });
    auto router = std::make_shared<ApiRouter>(state_, std::move(routes));
    listener_ = std::move(*Listener::start(router, *network_, ListenerOptions{}));
  }

  ~TimeLimitTest() override {
    listener_->stop();
    network_->stop();
    timers_->stop();
  }

  std::shared_ptr<NetworkThreads> network_ = std::make_shared<NetworkThreads>(4);
  std::shared_ptr<TimerQueue> timers_ = std::make_shared<TimerQueue>();
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  std::unique_ptr<Listener> listener_;
  std::promise<void> entered_;
  std::promise<bool> stopped_;
};

TEST_F(TimeLimitTest, SlowHandlerIsAnsweredAtTheDeadlineWhileOthersAreServed) {
  auto slow = std::async(std::launch::async, [&] { return send_request(listener_->port(), "GET", "/v1/test/slow"); });
  ASSERT_EQ(entered_.get_future().wait_for(5s), std::future_status::ready);

  // The blocked handler holds one worker; the listener goes on answering.
  const Reply health = send_request(listener_->port(), "GET", "/healthz");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(slow.wait_for(0s), std::future_status::timeout) << "answered before its deadline";

  const Reply timed_out = slow.get();
  EXPECT_EQ(timed_out.status, 408);
  EXPECT_EQ(timed_out.body, R"({"error":{"code":"request_timeout","message":"the request took too long"}})");
  EXPECT_GE(timed_out.took, kLimit);
  EXPECT_LT(timed_out.took, 5s);

  // The deadline stopped the handler, whose own answer went nowhere.
  auto stopped = stopped_.get_future();
  ASSERT_EQ(stopped.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(stopped.get());
}

TEST_F(TimeLimitTest, UploadsHaveNoLimit) {
  const Reply upload = send_request(listener_->port(), "POST", kUploadPath);
  EXPECT_EQ(upload.status, 201);
  EXPECT_GE(upload.took, 2 * kLimit);
}

TEST_F(TimeLimitTest, HandlerAnswersAndFailuresPassAsUsual) {
  EXPECT_EQ(send_request(listener_->port(), "GET", "/v1/auth/info").status, 200);
  const Reply thrown = send_request(listener_->port(), "GET", "/v1/test/throws");
  EXPECT_EQ(thrown.status, 500);
  EXPECT_EQ(thrown.body, R"({"error":{"code":"internal","message":"an internal error occurred"}})");
}

}  // namespace
}  // namespace rux::http
