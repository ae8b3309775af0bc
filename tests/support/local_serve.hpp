// Drives `rux serve` as its own process for the program tests: spawns it over a data
// folder on a free port, reads its launch key, mints an owner session in its store, and
// follows an event stream on a connection of its own. Tests only.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "api/http/testing/http_client.hpp"
#include "base/random.hpp"
#include "core/store/organisation_store.hpp"
#include "core/store/session_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"
#include "core/store/sqlite/test_support.hpp"
#include "core/store/stores.hpp"
#include "core/store/user_store.hpp"
#include "records/session_record.hpp"
#include "records/user_record.hpp"

namespace rux::testing {

namespace sqlite = rux::store::sqlite;

struct Child {
  pid_t pid = -1;
  FILE* out = nullptr;
};

// `descriptor_limit`: the child's RLIMIT_NOFILE, when not 0. `env` names variables to
// set ("NAME=value") or, without '=', to unset in the child.
inline Child spawn(std::vector<std::string> args, rlim_t descriptor_limit = 0, std::vector<std::string> env = {}) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    for (const std::string& e : env) {
      const auto eq = e.find('=');
      if (eq == std::string::npos) {
        unsetenv(e.c_str());
      } else {
        setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
      }
    }
    if (descriptor_limit != 0) {
      const rlimit limit{descriptor_limit, descriptor_limit};
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(RUX_BINARY));
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(RUX_BINARY, argv.data());
    _exit(127);
  }
  close(fds[1]);
  return Child{pid, fdopen(fds[0], "r")};
}

inline int wait_exit(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// One `rux serve` over a data folder, on a free port, stopped with SIGTERM.
class LocalServe {
 public:
  LocalServe(const std::filesystem::path& dir, std::vector<std::string> env = {}) {
    child_ = spawn({"serve", "--data-dir", dir.string(), "--listen", "127.0.0.1:0"}, 0, std::move(env));
    char line[256] = {};
    if (child_.pid <= 0 || std::fgets(line, sizeof line, child_.out) == nullptr) {
      ADD_FAILURE() << "rux serve did not start";
      return;
    }
    const std::string text(line);
    port_ = static_cast<unsigned short>(std::stoi(text.substr(text.rfind(':') + 1)));
    // The launch key, printed once on the next line.
    constexpr std::string_view kKeyLine = "rux serve key: ";
    if (std::fgets(line, sizeof line, child_.out) == nullptr || !std::string_view(line).starts_with(kKeyLine)) {
      ADD_FAILURE() << "rux serve printed no key";
      return;
    }
    key_ = std::string(line + kKeyLine.size());
    while (!key_.empty() && key_.back() == '\n') key_.pop_back();
  }
  ~LocalServe() { stop(); }
  const std::string& key() const { return key_; }
  int stop() {
    if (child_.pid <= 0) return -1;
    kill(child_.pid, SIGTERM);
    const int code = wait_exit(child_.pid);
    std::fclose(child_.out);
    child_.pid = -1;
    return code;
  }
  rux::http::testing::HttpClient client() const { return rux::http::testing::HttpClient(port_); }
  unsigned short port() const { return port_; }
  pid_t pid() const { return child_.pid; }

 private:
  Child child_;
  unsigned short port_ = 0;
  std::string key_;
};

// The bearer the start-up minted stays inside the process; a test gives the owner a
// session of its own in the same store, as the bridge's hand-over would.
struct OwnerSession {
  rux::UserRecord owner;
  std::string token;
};

inline OwnerSession owner_session(const sqlite::test_support::ScratchFolder& folder) {
  auto store = sqlite::test_support::open_store(folder, rux::SystemClock::shared());
  rux::store::Stores stores;
  sqlite::serve_from_sqlite(stores, store);
  auto local = stores.organisations->get_organisation_by_slug("local");
  if (!local || !*local) return {};
  auto users = stores.users->list_users((*local)->id, std::nullopt, {.cursor = std::nullopt, .limit = 10});
  if (!users || users->items.size() != 1) return {};
  OwnerSession out{.owner = users->items.front(), .token = {}};
  rux::MintedSession minted = rux::mint_local_owner_session(*rux::SystemRandom::shared(), rux::SystemClock::shared()->now(),
                                                            out.owner.id, out.owner.organisation_id);
  if (!stores.sessions->create_session(minted.record)) return {};
  out.token = std::move(minted.token);
  return out;
}

// The headers of a JSON call made with the launch key.
inline std::vector<std::pair<std::string, std::string>> launch_key_headers(const LocalServe& served) {
  return {{"authorization", "Bearer " + served.key()}, {"content-type", "application/json"}};
}

// The ids the start-up seeded: the Local organisation and its one owner.
struct SeededIds {
  std::string organisation_id;
  std::string owner_id;
};

inline SeededIds seeded_ids(const sqlite::test_support::ScratchFolder& folder) {
  sqlite::test_support::RawConnection db(folder.database());
  return {.organisation_id = db.text("SELECT id FROM organisations LIMIT 1"),
          .owner_id = db.text("SELECT id FROM users LIMIT 1")};
}

// One open event stream on a connection of its own: what has arrived so far.
class EventStream {
 public:
  EventStream(unsigned short port, const std::string& target, const std::string& bearer) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return;
    const std::string request = "GET " + target + " HTTP/1.1\r\nhost: 127.0.0.1\r\naccept: text/event-stream\r\n"
                                "authorization: Bearer " + bearer + "\r\n\r\n";
    (void)!write(fd_, request.data(), request.size());
  }
  ~EventStream() {
    if (fd_ >= 0) close(fd_);
  }
  // Reads until `wanted` has arrived; false when the stream ends or `limit` passes first.
  bool read_until(std::string_view wanted, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (received_.find(wanted) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      const ssize_t n = read(fd_, chunk, sizeof chunk);
      if (n <= 0) return false;
      received_.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
  }
  [[nodiscard]] const std::string& received() const { return received_; }

 private:
  int fd_ = -1;
  std::string received_;
};

}  // namespace rux::testing
