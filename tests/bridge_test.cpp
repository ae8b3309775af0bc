// `rux bridge` as a headless user (or the window's page) drives it: commands as JSON
// lines on standard input, answers and request messages as JSON lines on standard
// output. The provider test runs against the loopback fake model server.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "base/crypto.hpp"
#include "fake_model_server.hpp"

namespace {

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class BridgeProcess {
 public:
  explicit BridgeProcess(const std::filesystem::path& dir) : stderr_path_(dir.string() + ".stderr") {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // No session bus: the key goes to the credentials file, never to the user's keyring.
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
      unsetenv("USER");
      unsetenv("USERNAME");
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      const int err = ::open(stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(err, STDERR_FILENO);
      close(in[0]);
      close(in[1]);
      close(out[0]);
      close(out[1]);
      execl(RUX_BINARY, RUX_BINARY, "bridge", "--data-dir", dir.c_str(), nullptr);
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = fdopen(in[1], "w");
    from_ = fdopen(out[0], "r");
  }
  ~BridgeProcess() {
    if (pid_ > 0) {
      close_input();
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (from_) std::fclose(from_);
  }

  // Sends one command and reads until its answer; other lines are kept.
  boost::json::object call(std::string_view cmd, boost::json::object args = {}) {
    const int tag = ++tag_;
    boost::json::object line{{"call", tag}, {"cmd", cmd}, {"args", std::move(args)}};
    send(boost::json::serialize(line));
    return until([&](const boost::json::object& o) { return o.contains("call") && o.at("call") == tag; });
  }
  void send(const std::string& line) {
    std::fputs((line + "\n").c_str(), to_);
    std::fflush(to_);
  }
  // Reads until the request's last message (end or error). A request's messages may
  // come before the answer of the call that opened it, so those read already count.
  boost::json::object finished(std::uint64_t id) {
    const auto last = [&](const boost::json::object& o) {
      return o.contains("id") && o.at("id") == id && (o.at("event") == "end" || o.at("event") == "error");
    };
    for (const auto& o : seen_) {
      if (last(o)) return o;
    }
    return until(last);
  }
  std::vector<boost::json::object> of_request(std::uint64_t id) const {
    std::vector<boost::json::object> out;
    for (const auto& o : seen_) {
      if (o.contains("id") && o.at("id") == id) out.push_back(o);
    }
    return out;
  }
  void close_input() {
    if (to_) std::fclose(to_);
    to_ = nullptr;
  }
  int wait_exit() {
    close_input();
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::string stderr_text() const { return read_text(stderr_path_); }

 private:
  template <class F>
  boost::json::object until(F done) {
    char* buffer = nullptr;
    std::size_t size = 0;
    for (;;) {
      const ssize_t n = getline(&buffer, &size, from_);
      if (n <= 0) {
        std::free(buffer);
        ADD_FAILURE() << "the bridge ended early";
        return {};
      }
      auto value = boost::json::parse(std::string_view(buffer, static_cast<std::size_t>(n)));
      seen_.push_back(value.as_object());
      if (done(seen_.back())) {
        std::free(buffer);
        return seen_.back();
      }
    }
  }

  std::string stderr_path_;
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
  int tag_ = 0;
  std::vector<boost::json::object> seen_;
};

boost::json::object request_args(std::string_view method, std::string_view path) {
  return {{"method", method}, {"path", path}, {"headers", boost::json::array{}}, {"body", false},
          {"onResponse", boost::json::object{{"__rux_channel", 1}}}};
}

struct Scratch {
  Scratch() : dir(std::filesystem::temp_directory_path() / ("rux-bridge-" + std::to_string(getpid()) + "-" + std::to_string(++n))) {
    std::filesystem::remove_all(dir);
  }
  ~Scratch() {
    std::filesystem::remove_all(dir);
    std::filesystem::remove(dir.string() + ".stderr");
  }
  static inline int n = 0;
  std::filesystem::path dir;
};

TEST(RuxBridge, RequestsTravelAsThePageSendsThem) {
  Scratch scratch;
  BridgeProcess bridge(scratch.dir);
  EXPECT_EQ(bridge.call("local_probe_report").at("error"), "Command local_probe_report not found");
  EXPECT_EQ(bridge.call("local_request", request_args("GET", "/api/v1/x")).at("error"), "/api/v1/x is not an API path");

  // The first request of the process starts the Local organisation and is answered as
  // its owner.
  auto first = bridge.call("local_request", request_args("GET", "/v1/me"));
  ASSERT_EQ(first.at("ok"), 0) << boost::json::serialize(first);
  EXPECT_EQ(bridge.finished(0).at("event"), "end");
  auto messages = bridge.of_request(0);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].at("event"), "head");
  EXPECT_EQ(messages[0].at("status"), 200);
  auto body = rux::base64_decode(messages[1].at("data").as_string());
  ASSERT_TRUE(body);
  EXPECT_EQ(boost::json::parse(*body).at("user").at("role"), "owner");

  EXPECT_EQ(bridge.call("local_request", request_args("POST", "/v1/auth/info")).at("ok"), 1);
  EXPECT_EQ(bridge.finished(1).at("event"), "end");
  EXPECT_EQ(bridge.of_request(1).front().at("status"), 404);

  // A body sent in chunks: the request id travels in the call's own header.
  auto args = request_args("POST", "/v1/me/nothing-here");
  args["body"] = true;
  ASSERT_EQ(bridge.call("local_request", args).at("ok"), 2);
  bridge.send(R"({"call":"c1","cmd":"local_request_body","headers":{"rux-request":"2"},"bytes":"e30="})");
  bridge.send(R"({"call":"c2","cmd":"local_request_end","args":{"id":2}})");
  EXPECT_EQ(bridge.finished(2).at("event"), "end");
  EXPECT_EQ(bridge.of_request(2).front().at("status"), 404);
  EXPECT_EQ(bridge.wait_exit(), 0);
}

TEST(RuxBridge, SettingsAndTheProviderKeyForAHeadlessUser) {
  rux::fake_model::FakeModelServer model("sk-fake-model-key");
  Scratch scratch;
  {
    BridgeProcess bridge(scratch.dir);
    EXPECT_EQ(bridge.call("local_settings_set", {{"settings", boost::json::object{{"provider", "anthropic"},
                                                                                   {"base_url", "http://example.com"}}}})
                  .at("error"),
              "invalid_base_url");
    auto set = bridge.call("local_settings_set",
                           {{"settings", boost::json::object{{"provider", "anthropic"},
                                                             {"base_url", " " + model.base_url() + "/ "}}}});
    ASSERT_TRUE(set.contains("ok")) << boost::json::serialize(set);
    EXPECT_EQ(read_text(scratch.dir / "settings.json"),
              "{\n  \"provider\": \"anthropic\",\n  \"base_url\": \"" + model.base_url() + "\"\n}");
    EXPECT_EQ(bridge.call("local_provider_test").at("ok"), boost::json::parse(R"({"ok":false,"reason":"no_key"})"));
    auto key = bridge.call("local_provider_key_set", {{"key", "sk-fake-model-key"}});
    EXPECT_EQ(key.at("ok").at("key"), boost::json::parse(R"({"set":true,"last4":"-key"})"));
    EXPECT_EQ(bridge.call("local_provider_test").at("ok"), boost::json::parse(R"({"ok":true})"));
    EXPECT_EQ(bridge.wait_exit(), 0);
    EXPECT_NE(bridge.stderr_text().find("rux: the provider key is kept in " + (scratch.dir / "credentials.json").string() +
                                        " (no Secret Service is running)"),
              std::string::npos)
        << bridge.stderr_text();
    EXPECT_EQ(bridge.stderr_text().find("sk-fake-model-key"), std::string::npos);
  }
  // The key lives in the credentials file, for the user alone, and nowhere else.
  struct stat st {};
  ASSERT_EQ(::stat((scratch.dir / "credentials.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  EXPECT_EQ(read_text(scratch.dir / "settings.json").find("sk-fake"), std::string::npos);
  // A second process on the same folder finds it.
  BridgeProcess again(scratch.dir);
  EXPECT_EQ(again.call("local_settings_get").at("ok").at("key").at("set"), true);
  EXPECT_EQ(again.call("local_provider_key_set", {{"key", "sk-wrong"}}).at("ok").at("key").at("last4"), "rong");
  EXPECT_EQ(again.call("local_provider_test").at("ok"), boost::json::parse(R"({"ok":false,"reason":"unauthorized"})"));
  EXPECT_EQ(again.wait_exit(), 0);
}

}  // namespace
