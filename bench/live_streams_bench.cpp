// Open space event streams on a loopback listener: what they cost in threads, and how
// long one publish takes to reach every one of them.
//
//   STREAMS (default 1000) GET …/spaces/{id}/events connections, each in this process
//   over a plain socket read with poll() on the main thread; IO (default 4) network
//   threads. Prints the process's thread count before any stream, with every stream
//   open, and the p50/p99/max delay from one publish to its frame arriving at each
//   client: first a hint that is passed on as it is (`entries`), then one that makes
//   every stream re-check its caller's access first (`workspace`).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "api/http/listener.hpp"
#include "api/http/router.hpp"
#include "base/timer_queue.hpp"
#include "base/uuid.hpp"
#include "core/app_state.hpp"
#include "core/events/live_hub.hpp"
#include "records/session_record.hpp"
#include "core/store/organisation_store.hpp"
#include "core/store/session_store.hpp"
#include "core/store/user_store.hpp"
#include "core/store/workspace_store.hpp"

namespace {

using Clock = std::chrono::steady_clock;

std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

std::size_t env_number(const char* name, std::size_t fallback) {
  const char* v = std::getenv(name);
  return v ? static_cast<std::size_t>(std::strtoul(v, nullptr, 10)) : fallback;
}

int connect_to(unsigned short port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::perror("connect");
    std::exit(1);
  }
  return fd;
}

// Reads until `marker` has come, answering what was read.
std::string read_until(int fd, std::string_view marker) {
  std::string got;
  char buf[4096];
  while (got.find(marker) == std::string::npos) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) {
      std::fprintf(stderr, "stream closed early: %s\n", got.c_str());
      std::exit(1);
    }
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

// Publishes one hint and waits for it on every stream; the delays in microseconds.
std::vector<double> deliver(rux::events::LiveHub& hub, const std::vector<int>& fds, std::string_view name) {
  std::vector<pollfd> polls;
  for (int fd : fds) polls.push_back(pollfd{fd, POLLIN, 0});
  std::vector<std::string> seen(fds.size());
  std::vector<double> delays(fds.size(), -1);
  std::size_t left = fds.size();
  const std::string marker = "event: " + std::string(name);
  const auto start = Clock::now();
  hub.publish_space_name("o1", "w1", name);
  char buf[4096];
  while (left > 0) {
    if (::poll(polls.data(), polls.size(), 10'000) <= 0) {
      std::fprintf(stderr, "%zu streams never heard %s\n", left, marker.c_str());
      std::exit(1);
    }
    const auto now = Clock::now();
    for (std::size_t i = 0; i < polls.size(); ++i) {
      if (!(polls[i].revents & POLLIN) || delays[i] >= 0) continue;
      const ssize_t n = ::read(polls[i].fd, buf, sizeof buf);
      if (n <= 0) continue;
      seen[i].append(buf, static_cast<std::size_t>(n));
      if (seen[i].find(marker) != std::string::npos) {
        delays[i] = std::chrono::duration<double, std::micro>(now - start).count();
        polls[i].events = 0;
        --left;
      }
    }
  }
  std::sort(delays.begin(), delays.end());
  return delays;
}

void report(const char* what, const std::vector<double>& d) {
  auto at = [&](double q) { return d[std::min(d.size() - 1, static_cast<std::size_t>(q * d.size()))]; };
  std::printf("%-44s p50 %8.0f us   p99 %8.0f us   max %8.0f us\n", what, at(0.50), at(0.99), d.back());
}

}  // namespace

int main() {
  const std::size_t streams = env_number("STREAMS", 1000);
  const std::size_t io = env_number("IO", 4);
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);

  auto timers = std::make_shared<rux::TimerQueue>();
  auto state = std::make_shared<rux::AppState>();
  state->timers = timers;
  state->live_hub = std::make_shared<rux::events::LiveHub>();
  state->ids = std::make_shared<rux::UuidV7Generator>(state->clock, state->random);
  state->stores = rux::store::Stores::in_memory();
  const rux::Timestamp now = state->clock->now();
  rux::OrganisationRecord o;
  o.id = o.slug = o.name = "o1";
  o.created_at = o.updated_at = now;
  rux::UserRecord u = rux::new_user_record(rux::NewUser{.id = "u1", .organisation_id = "o1", .email = "u1@x.io",
                                                        .display_name = "U", .role = rux::UserRole::Owner, .identity = std::nullopt},
                                           now);
  (void)state->stores.organisations->create_organisation_with_owner(o, u, {});
  rux::WorkspaceRecord w;
  w.organisation_id = "o1";
  w.id = "w1";
  w.name = "Team";
  w.colour = "green";
  w.revision = 1;
  w.created_at = w.updated_at = now;
  const rux::WorkspaceMemberRecord m{"o1", "w1", "u1", rux::WorkspaceRole::Editor, rux::JoinedVia::Added,
                                     std::nullopt, now, now, rux::MemberType::User};
  (void)state->stores.workspaces->create_workspace(w, std::span(&m, 1), {});
  const rux::MintedSession session = rux::mint_local_owner_session(*state->random, now, "u1", "o1");
  (void)state->stores.sessions->create_session(session.record);

  rux::http::NetworkThreads network(io);
  auto listener = rux::http::Listener::start(rux::http::build_router(state), network, {});
  if (!listener) {
    std::fprintf(stderr, "no listener\n");
    return 1;
  }
  const unsigned short port = (*listener)->port();
  const std::size_t idle = thread_count();

  const std::string request = "GET /v1/organisations/o1/spaces/w1/events HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                              "Authorization: Bearer " + session.token + "\r\n\r\n";
  std::vector<int> fds;
  for (std::size_t i = 0; i < streams; ++i) {
    const int fd = connect_to(port);
    if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) return 1;
    const std::string head = read_until(fd, "\r\n\r\n");
    if (head.find(" 200 ") == std::string::npos) {
      std::fprintf(stderr, "stream %zu refused: %s\n", i, head.c_str());
      return 1;
    }
    fds.push_back(fd);
  }
  const std::size_t open = thread_count();
  std::printf("threads: %zu idle, %zu with %zu streams open (%zu network threads)\n", idle, open, streams, io);

  for (int round = 0; round < 3; ++round) report("publish `entries` -> frame at every client", deliver(*state->live_hub, fds, "entries"));
  for (int round = 0; round < 3; ++round)
    report("publish `workspace` (re-check) -> frame", deliver(*state->live_hub, fds, "workspace"));

  for (int fd : fds) ::close(fd);
  (*listener)->stop();
  network.stop();
  timers->stop();
  return 0;
}
