// The HTTP frame's cost.
//
//   BM_HealthzInProcess     GET /healthz through every layer and the router, no network
//   BM_HealthzInProcessTimed  the same with the time limit armed
//   listener comparison     (run with --listener) 64 keep-alive connections against our
//                           listener and against a bare Boost.Beast server answering the
//                           same body, one after the other in one run, for a few seconds each;
//                           IO=N sets both servers' network threads (default 2), and
//                           RUX_BENCH_NO_TIME_LIMIT=1 leaves the time limit out
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <benchmark/benchmark.h>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "api/http/listener.hpp"
#include "api/http/router.hpp"
#include "base/timer_queue.hpp"
#include "core/app_state.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

static void BM_HealthzInProcess(benchmark::State& state) {
  auto router = rux::http::build_router(std::make_shared<rux::AppState>());
  for (auto _ : state) {
    auto request = rux::http::Request::make("GET", "/healthz");
    request->headers.add("accept", "*/*");
    rux::http::Answer answer = router->call(*request);
    benchmark::DoNotOptimize(answer.response().body.data());
  }
}
BENCHMARK(BM_HealthzInProcess);

// The same with the time limit armed: a deadline per request on the timer queue, and the
// rest of the stack started when the answer is delivered.
static void BM_HealthzInProcessTimed(benchmark::State& state) {
  auto timers = std::make_shared<rux::TimerQueue>();
  auto app = std::make_shared<rux::AppState>();
  app->timers = timers;
  auto router = rux::http::build_router(app);
  for (auto _ : state) {
    auto request = rux::http::Request::make("GET", "/healthz");
    request->headers.add("accept", "*/*");
    rux::http::Answer answer = router->call(*request);
    std::move(answer).deliver([](rux::http::detail::Pending::Outcome o) { benchmark::DoNotOptimize(o); });
  }
  timers->stop();
}
BENCHMARK(BM_HealthzInProcessTimed);

namespace {

// A bare Beast server: reads a request, answers {"status":"ok"} on the network thread.
class BareSession : public std::enable_shared_from_this<BareSession> {
 public:
  explicit BareSession(tcp::socket s) : stream_(std::move(s)) {}
  void read() {
    req_ = {};
    bhttp::async_read(stream_, buf_, req_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return;
      auto res = std::make_shared<bhttp::response<bhttp::string_body>>(bhttp::status::ok, 11);
      res->set(bhttp::field::content_type, "application/json");
      res->body() = R"({"status":"ok"})";
      res->keep_alive(self->req_.keep_alive());
      res->prepare_payload();
      bhttp::async_write(self->stream_, *res, [self, res](beast::error_code ec, std::size_t) {
        if (!ec) self->read();
      });
    });
  }

 private:
  beast::tcp_stream stream_;
  beast::flat_buffer buf_;
  bhttp::request<bhttp::string_body> req_;
};

void bare_accept(tcp::acceptor& acceptor, asio::io_context& io) {
  acceptor.async_accept(asio::make_strand(io), [&](beast::error_code ec, tcp::socket s) {
    if (ec) return;
    s.set_option(tcp::no_delay(true));
    std::make_shared<BareSession>(std::move(s))->read();
    bare_accept(acceptor, io);
  });
}

// 64 connections, each sending GET /healthz and waiting for the answer, for `seconds`.
double requests_per_second(unsigned short port, int connections, double seconds) {
  asio::io_context io;
  std::atomic<long> done{0};
  std::atomic<bool> stop{false};
  struct Client : std::enable_shared_from_this<Client> {
    beast::tcp_stream stream;
    beast::flat_buffer buf;
    bhttp::request<bhttp::empty_body> req{bhttp::verb::get, "/healthz", 11};
    bhttp::response<bhttp::string_body> res;
    std::atomic<long>* done;
    std::atomic<bool>* stop;
    explicit Client(asio::io_context& io) : stream(asio::make_strand(io)) {}
    void go() {
      if (*stop) return;
      res = {};
      bhttp::async_write(stream, req, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) return;
        bhttp::async_read(self->stream, self->buf, self->res, [self](beast::error_code ec, std::size_t) {
          if (ec) return;
          ++*self->done;
          self->go();
        });
      });
    }
  };
  std::vector<std::shared_ptr<Client>> clients;
  for (int i = 0; i < connections; ++i) {
    auto c = std::make_shared<Client>(io);
    c->stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    c->stream.socket().set_option(tcp::no_delay(true));
    c->req.set(bhttp::field::host, "127.0.0.1");
    c->done = &done;
    c->stop = &stop;
    clients.push_back(c);
  }
  for (auto& c : clients) c->go();
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { io.run(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // warm up
  const long start = done.load();
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const long count = done.load() - start;
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  stop = true;
  for (auto& c : clients) {
    beast::error_code ec;
    c->stream.socket().shutdown(tcp::socket::shutdown_both, ec);
  }
  io.stop();
  for (auto& t : threads) t.join();
  return static_cast<double>(count) / elapsed;
}

int listener_comparison() {
  constexpr int kConnections = 64;
  constexpr double kSeconds = 3;
  const unsigned io_threads = std::getenv("IO") ? std::atoi(std::getenv("IO")) : 2;

  double ours = 0;
  {
    auto network = std::make_shared<rux::http::NetworkThreads>(io_threads);
    auto timers = std::make_shared<rux::TimerQueue>();
    auto state = std::make_shared<rux::AppState>();
    if (!std::getenv("RUX_BENCH_NO_TIME_LIMIT")) {
      state->timers = timers;
    }
    auto router = rux::http::build_router(state);
    auto listener = rux::http::Listener::start(router, *network, {});
    if (!listener) return 1;
    ours = requests_per_second((*listener)->port(), kConnections, kSeconds);
    (*listener)->stop();
    network->stop();
    timers->stop();
  }
  double bare = 0;
  {
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    bare_accept(acceptor, io);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < io_threads; ++i) threads.emplace_back([&] { io.run(); });
    bare = requests_per_second(acceptor.local_endpoint().port(), kConnections, kSeconds);
    io.stop();
    for (auto& t : threads) t.join();
  }
  std::printf("listener, %d keep-alive connections: rux %.0f req/s, bare Beast %.0f req/s, ratio %.2f\n", kConnections,
              ours, bare, ours / bare);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--listener") return listener_comparison();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
