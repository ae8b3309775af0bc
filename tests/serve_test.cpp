// `rux serve` as a user runs it: started as its own process, asked over HTTP, stopped
// with SIGTERM.
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "api/http/testing/http_client.hpp"

namespace {

struct Child {
  pid_t pid = -1;
  FILE* out = nullptr;
};

// `descriptor_limit`: the child's RLIMIT_NOFILE, when not 0.
Child spawn(std::vector<std::string> args, rlim_t descriptor_limit = 0) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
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

int wait_exit(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(RuxServe, ServesOnLoopbackAndStopsCleanlyOnSigterm) {
  const auto dir = std::filesystem::temp_directory_path() / ("rux-serve-test-" + std::to_string(getpid()));
  Child child = spawn({"serve", "--data-dir", dir.string(), "--listen", "127.0.0.1:0"});
  ASSERT_GT(child.pid, 0);
  char line[256] = {};
  ASSERT_NE(std::fgets(line, sizeof line, child.out), nullptr);
  const std::string text(line);
  ASSERT_TRUE(text.starts_with("rux serving on http://127.0.0.1:")) << text;
  const int port = std::stoi(text.substr(text.rfind(':') + 1));

  rux::http::testing::HttpClient client(static_cast<unsigned short>(port));
  auto r = client.send("GET", "/healthz");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"status":"ok"})");
  EXPECT_TRUE(std::filesystem::exists(dir / "rux.sqlite3"));
  auto ready = client.send("GET", "/readyz");
  EXPECT_EQ(ready.status, 200);
  EXPECT_EQ(ready.body, R"({"events":"disabled","status":"ok","store":"ok"})");

  kill(child.pid, SIGTERM);
  EXPECT_EQ(wait_exit(child.pid), 0);
  std::fclose(child.out);
  std::filesystem::remove_all(dir);
}

TEST(RuxServe, RefusesAnAddressThatIsNotLoopback) {
  Child child = spawn({"serve", "--listen", "0.0.0.0:8787"});
  EXPECT_EQ(wait_exit(child.pid), 2);
  std::fclose(child.out);
  Child version = spawn({"--version"});
  char line[64] = {};
  ASSERT_NE(std::fgets(line, sizeof line, version.out), nullptr);
  EXPECT_TRUE(std::string(line).starts_with("rux ")) << line;
  EXPECT_EQ(wait_exit(version.pid), 0);
  std::fclose(version.out);
}


// Starts `rux serve` on a free port in a fresh data folder; answers the child and port.
struct Served {
  Child child;
  int port = 0;
  std::filesystem::path dir;
};

Served serve(const std::string& name, rlim_t descriptor_limit = 0) {
  Served s;
  s.dir = std::filesystem::temp_directory_path() / ("rux-serve-" + name + "-" + std::to_string(getpid()));
  s.child = spawn({"serve", "--data-dir", s.dir.string(), "--listen", "127.0.0.1:0"}, descriptor_limit);
  char line[256] = {};
  if (s.child.pid > 0 && std::fgets(line, sizeof line, s.child.out)) {
    const std::string text(line);
    s.port = std::stoi(text.substr(text.rfind(':') + 1));
  }
  return s;
}

double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stoull(field);
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

TEST(RuxServe, SigtermUnderLoadDrainsAndExitsZero) {
  Served s = serve("load");
  ASSERT_GT(s.port, 0);
  std::atomic<bool> go = true;
  std::atomic<long> answered = 0;
  std::atomic<long> wrong = 0;
  std::vector<std::thread> clients;
  for (int i = 0; i < 8; ++i) {
    clients.emplace_back([&] {
      while (go) {
        try {
          rux::http::testing::HttpClient client(static_cast<unsigned short>(s.port));
          while (go) {
            const auto r = client.send("GET", "/healthz");
            if (r.status == 200) ++answered;
            else ++wrong;
          }
        } catch (const std::exception&) {
          // The server closed the connection or stopped listening: expected once it stops.
        }
      }
    });
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (answered < 500 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(answered, 500);
  kill(s.child.pid, SIGTERM);
  EXPECT_EQ(wait_exit(s.child.pid), 0);
  go = false;
  for (auto& t : clients) t.join();
  EXPECT_EQ(wrong, 0);
  std::fclose(s.child.out);
  std::filesystem::remove_all(s.dir);
}

TEST(RuxServe, OutOfDescriptorsItStillAnswersAndDoesNotSpin) {
  // 64 descriptors and 100 clients that connect and say nothing.
  Served s = serve("descriptors", 64);
  ASSERT_GT(s.port, 0);
  std::vector<int> idle;
  for (int i = 0; i < 100; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(s.port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    idle.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const double cpu0 = cpu_seconds(s.child.pid);
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) {
    rux::http::testing::HttpClient client(static_cast<unsigned short>(s.port));
    EXPECT_EQ(client.send("GET", "/healthz").status, 200);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const double cpu = cpu_seconds(s.child.pid) - cpu0;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(cpu / wall, 0.2) << "cpu " << cpu << " s in " << wall << " s";
  for (int fd : idle) close(fd);
  kill(s.child.pid, SIGTERM);
  EXPECT_EQ(wait_exit(s.child.pid), 0);
  std::fclose(s.child.out);
  std::filesystem::remove_all(s.dir);
}

}  // namespace
