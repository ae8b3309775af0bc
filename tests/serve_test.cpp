// `rux serve` as a user runs it: started as its own process, asked over HTTP, stopped
// with SIGTERM.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "api/http/testing/http_client.hpp"

namespace {

struct Child {
  pid_t pid = -1;
  FILE* out = nullptr;
};

Child spawn(std::vector<std::string> args) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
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

}  // namespace
