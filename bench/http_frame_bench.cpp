// The HTTP frame's cost.
//
//   BM_HealthzInProcess     GET /healthz through every layer and the router, no network
//   BM_HealthzInProcessTimed  the same with the time limit armed
//   listener comparison     (run with --listener) GET /healthz over 64 and then 512
//                           keep-alive connections against our listener and against a bare
//                           Boost.Beast server answering the same body, each server in a
//                           process of its own, in ROUNDS (default 5) alternated pairs of
//                           SECONDS (default 2) each; it prints every pair and the median of
//                           the pair ratios for throughput, server CPU per request and p99
//                           latency. IO=N sets both servers' network threads (default 2);
//                           RUX_BENCH_NO_TIME_LIMIT=1 leaves the time limit out
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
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

struct LoadFigures {
  double requests_per_second = 0;
  double cpu_us_per_request = 0;  // the server process's CPU per answered request
  double p99_us = 0;
};

// User and system CPU of process `pid` so far, from /proc.
double process_cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// `connections` keep-alive connections, each sending GET /healthz and waiting for the
// answer, for `seconds` after a short warm-up, against the server process `server`.
LoadFigures measure(pid_t server, unsigned short port, int connections, double seconds) {
  constexpr int kClientThreads = 4;
  asio::io_context io;
  std::atomic<bool> measuring{false};
  std::atomic<bool> stop{false};
  struct Client : std::enable_shared_from_this<Client> {
    beast::tcp_stream stream;
    beast::flat_buffer buf;
    bhttp::request<bhttp::empty_body> req{bhttp::verb::get, "/healthz", 11};
    bhttp::response<bhttp::string_body> res;
    std::atomic<bool>* measuring;
    std::atomic<bool>* stop;
    std::vector<float> latencies_us;
    std::chrono::steady_clock::time_point sent;
    explicit Client(asio::io_context& io) : stream(asio::make_strand(io)) {}
    void go() {
      if (*stop) return;
      res = {};
      sent = std::chrono::steady_clock::now();
      bhttp::async_write(stream, req, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) return;
        bhttp::async_read(self->stream, self->buf, self->res, [self](beast::error_code ec, std::size_t) {
          if (ec) return;
          if (*self->measuring) {
            self->latencies_us.push_back(static_cast<float>(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - self->sent).count()));
          }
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
    c->measuring = &measuring;
    c->stop = &stop;
    c->latencies_us.reserve(1 << 16);
    clients.push_back(c);
  }
  for (auto& c : clients) c->go();
  std::vector<std::thread> threads;
  for (int i = 0; i < kClientThreads; ++i) threads.emplace_back([&] { io.run(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // warm up
  measuring = true;
  const auto t0 = std::chrono::steady_clock::now();
  const double cpu0 = process_cpu_seconds(server);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double cpu1 = process_cpu_seconds(server);
  measuring = false;
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  stop = true;
  for (auto& c : clients) {
    beast::error_code ec;
    c->stream.socket().shutdown(tcp::socket::shutdown_both, ec);
  }
  io.stop();
  for (auto& t : threads) t.join();
  std::vector<float> all;
  for (auto& c : clients) all.insert(all.end(), c->latencies_us.begin(), c->latencies_us.end());
  LoadFigures f;
  const auto count = static_cast<double>(all.size());
  f.requests_per_second = count / elapsed;
  f.cpu_us_per_request = count > 0 ? (cpu1 - cpu0) * 1e6 / count : 0;
  if (!all.empty()) {
    const auto k = static_cast<std::size_t>(0.99 * static_cast<double>(all.size() - 1));
    std::nth_element(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(k), all.end());
    f.p99_us = all[k];
  }
  return f;
}

// Runs one server in a child process of its own, so its CPU is measured apart from the
// client's, with `threads` network threads; answers its pid and port.
std::pair<pid_t, unsigned short> spawn_server(bool ours, unsigned threads) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  const pid_t pid = fork();
  if (pid != 0) {
    close(fds[1]);
    unsigned short port = 0;
    if (read(fds[0], &port, sizeof port) != sizeof port) std::abort();
    close(fds[0]);
    return {pid, port};
  }
  close(fds[0]);
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  int signal = 0;
  if (ours) {
    auto network = std::make_shared<rux::http::NetworkThreads>(threads);
    auto timers = std::make_shared<rux::TimerQueue>();
    auto state = std::make_shared<rux::AppState>();
    if (!std::getenv("RUX_BENCH_NO_TIME_LIMIT")) state->timers = timers;
    auto router = rux::http::build_router(state);
    auto listener = rux::http::Listener::start(router, *network, {});
    if (!listener) _exit(1);
    const unsigned short port = (*listener)->port();
    if (write(fds[1], &port, sizeof port) != sizeof port) _exit(1);
    sigwait(&signals, &signal);
    (*listener)->stop();
    network->stop();
    timers->stop();
  } else {
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    bare_accept(acceptor, io);
    std::vector<std::thread> pool;
    for (unsigned i = 0; i < threads; ++i) pool.emplace_back([&] { io.run(); });
    const unsigned short port = acceptor.local_endpoint().port();
    if (write(fds[1], &port, sizeof port) != sizeof port) _exit(1);
    sigwait(&signals, &signal);
    io.stop();
    for (auto& t : pool) t.join();
  }
  _exit(0);
}

LoadFigures run_one(bool ours, unsigned threads, int connections, double seconds) {
  const auto [pid, port] = spawn_server(ours, threads);
  const LoadFigures f = measure(pid, port, connections, seconds);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  return f;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Alternated runs of both servers with the same thread count: the order flips every
// round, so drift of the machine (other load, frequency) falls on both sides alike.
// Each figure is the median of the per-round ratios rux / bare.
int listener_comparison() {
  const unsigned io_threads = std::getenv("IO") ? std::atoi(std::getenv("IO")) : 2;
  const int rounds = std::getenv("ROUNDS") ? std::atoi(std::getenv("ROUNDS")) : 5;
  const double seconds = std::getenv("SECONDS") ? std::atof(std::getenv("SECONDS")) : 2;
  for (const int connections : {64, 512}) {
    std::vector<double> throughput, cpu, p99;
    for (int round = 0; round < rounds; ++round) {
      LoadFigures ours, bare;
      if (round % 2 == 0) {
        ours = run_one(true, io_threads, connections, seconds);
        bare = run_one(false, io_threads, connections, seconds);
      } else {
        bare = run_one(false, io_threads, connections, seconds);
        ours = run_one(true, io_threads, connections, seconds);
      }
      std::printf("  %d connections, round %d: rux %.0f req/s %.2f us CPU/req p99 %.0f us | bare %.0f req/s %.2f us "
                  "CPU/req p99 %.0f us\n",
                  connections, round + 1, ours.requests_per_second, ours.cpu_us_per_request, ours.p99_us,
                  bare.requests_per_second, bare.cpu_us_per_request, bare.p99_us);
      throughput.push_back(ours.requests_per_second / bare.requests_per_second);
      cpu.push_back(ours.cpu_us_per_request / bare.cpu_us_per_request);
      p99.push_back(ours.p99_us / bare.p99_us);
    }
    std::printf("%d connections, %u network threads each, median of %d alternated pairs (rux / bare Beast): "
                "throughput %.2f, CPU per request %.2f, p99 %.2f\n",
                connections, io_threads, rounds, median(throughput), median(cpu), median(p99));
    std::fflush(stdout);
  }
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--listener") return listener_comparison();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
