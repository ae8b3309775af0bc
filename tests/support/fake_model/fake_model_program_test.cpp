// The `rux-fake-model` program as tests through `rux serve` will run it: started with a
// key, it names its address on its first line, answers the model client with a streamed
// text, refuses a wrong key, and ends when its standard input closes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "core/agent/model/anthropic_client.hpp"

namespace rux {
namespace {

TEST(FakeModelProgram, ServesTheModelClientUntilItsInputCloses) {
  std::string command(RUX_FAKE_MODEL_BINARY);
  command += " --key sk-program --text 'Hi there.'";
  // The program's input and output are pipes of this test: closing the input ends it.
  int to_child[2];
  ASSERT_EQ(pipe(to_child), 0);
  int from_child[2];
  ASSERT_EQ(pipe(from_child), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    close(to_child[1]);
    close(from_child[0]);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(to_child[0]);
  close(from_child[1]);
  FILE* out = fdopen(from_child[0], "r");
  char line[256] = {};
  ASSERT_NE(fgets(line, sizeof line, out), nullptr);
  constexpr std::string_view kPrefix = "listening on ";
  std::string_view first(line);
  ASSERT_TRUE(first.starts_with("listening on http://127.0.0.1:")) << first;
  first.remove_prefix(kPrefix.size());
  const std::string url(first.substr(0, first.find('\n')));

  ModelRequest request;
  request.body = boost::json::parse(R"({"model":"claude-haiku-5-5","max_tokens":5,"stream":true,"messages":[]})");
  const AnthropicClient client("sk-program", url);
  auto stream = client.stream(request, {});
  ASSERT_TRUE(stream) << stream.error().text();
  std::string text;
  while (auto item = (*stream)->next()) {
    ASSERT_TRUE(*item);
    if ((*item)->delta) text += std::get<TextDelta>(*(*item)->delta).text;
  }
  EXPECT_EQ(text, "Hi there.");
  const AnthropicClient wrong("sk-wrong", url);
  auto refused = wrong.stream(request, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(map_provider_error(refused.error()), "provider_auth_failed");

  close(to_child[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  fclose(out);
}

}  // namespace
}  // namespace rux
