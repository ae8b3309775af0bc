#include "local/commands.hpp"

#include <gtest/gtest.h>

#include "api/http/router.hpp"
#include "core/app_state.hpp"
#include "local/app_commands.hpp"
#include "local/app_context.hpp"
#include "local/dictation.hpp"
#include "local/task_pool.hpp"
#include "local/testing/fake_commands.hpp"
#include "local/updater.hpp"

const rux::local::AssetTable& fixture_front_end();

namespace rux::local {
namespace {

using testing::RecordingChannel;
using testing::RecordingReply;

// Records the request it is given and answers with a body of a chosen size.
class EchoService final : public http::Service {
 public:
  explicit EchoService(std::size_t body_bytes) : body_bytes_(body_bytes) {}
  http::Answer call(http::Request& request) const override {
    seen = request.headers;
    seen_target = request.path + (request.query.empty() ? "" : "?" + request.query);
    http::Response r = http::Response::text(201, "text/plain", std::string(body_bytes_, 'x'));
    r.headers.add("x-binary", "caf\xC3\xA9");
    r.headers.add("x-kept", "yes");
    return r;
  }
  mutable http::Headers seen;
  mutable std::string seen_target;

 private:
  std::size_t body_bytes_;
};

class NoUpdates final : public Fetcher {
 public:
  std::expected<FetchResult, std::string> get(const std::string&, const std::map<std::string, std::string>&) override {
    return FetchResult{.status = 200, .body = R"({"version":"1.0.0","url":"https://x/","signature":"s"})"};
  }
};

// The window shell's path for one call, without a window: permissions, then routing.
struct Shell {
  Shell() {
    auto ctx = *generated_app_context(fixture_front_end(), ContextOptions{.updater_pubkey = "configured"});
    router = std::make_shared<CommandRouter>(std::make_shared<ResolvedLists>(ctx->permissions));
    auto updater = std::make_shared<Updater>(
        UpdaterSettings{.endpoint = "https://updates.example.test/downloads/latest.json",
                        .current_version = ctx->package.version, .pubkey = "configured",
                        .target = std::string(update_target())},
        std::make_shared<NoUpdates>(), nullptr);
    router->set_app_dispatcher(std::make_shared<AppCommands>([this] { return service(); }, updater, pool, nullptr));
    router->add_plugin("dictation", std::make_shared<DictationPlugin>(
                                        std::make_shared<Dictation>(make_unavailable_speech_backend()), pool));
  }

  RecordingReply::Outcome call(std::string_view key, boost::json::object args = {}, std::string_view window = "main",
                               CallOrigin origin = {}) {
    auto reply = std::make_shared<RecordingReply>();
    router->invoke(Invocation{.key = key, .window_label = window, .webview_label = window, .origin = origin},
                   std::move(args), [this](std::uint64_t id) { return id == 7 ? channel : nullptr; }, reply);
    return reply->wait();
  }

  std::expected<std::shared_ptr<const http::Service>, std::string> service() {
    if (!backend) return std::unexpected("the Local organisation didn't start: no database");
    return backend;
  }

  std::shared_ptr<TaskPool> pool = std::make_shared<TaskPool>(2);
  std::shared_ptr<CommandRouter> router;
  std::shared_ptr<RecordingChannel> channel = std::make_shared<RecordingChannel>();
  std::shared_ptr<const http::Service> backend;
};

boost::json::object request_args(std::string_view method, std::string_view path, boost::json::array headers = {}) {
  return boost::json::object{{"method", method}, {"path", path}, {"headers", std::move(headers)}, {"body", false},
                             {"onResponse", boost::json::object{{"__rux_channel", 7}}}};
}

TEST(CommandRouter, RefusalsAndMissingHandlersCarryTheShellsTexts) {
  Shell shell;
  struct Case {
    std::string_view key, window;
    bool local;
    std::string_view text;
  };
  const Case cases[] = {
      {"plugin:updater|check", "main", true, "Command plugin:updater|check not allowed by ACL"},
      {"local_request", "settings", true, "Command local_request not allowed by ACL"},
      {"local_request", "main", false, "Command local_request not allowed by ACL"},
      {"plugin:push|token", "main", true, "Command plugin:push|token not allowed by ACL"},
      {"local_probe_report", "main", true, "Command local_probe_report not found"},
      {"plugin:dialog|message", "main", true, "plugin dialog not found"},
      {"update_install", "main", true, "no update is waiting to be installed"},
      {"plugin:dictation|stop", "main", true, "null"},
  };
  for (const auto& c : cases) {
    auto outcome = shell.call(c.key, {}, c.window, CallOrigin{.local = c.local, .url = c.local ? "" : "https://x.test/"});
    EXPECT_EQ(outcome.text, c.text) << c.key;
  }
}

TEST(CommandRouter, ArgumentsAreCheckedBeforeTheCommandRuns) {
  Shell shell;
  auto missing = shell.call("plugin:dictation|availability");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text, "invalid args `lang` for command `availability`: missing required key lang");
  auto typed = shell.call("plugin:dictation|availability", {{"lang", 5}});
  EXPECT_EQ(typed.text, "invalid args `lang` for command `availability`: expected a string");
  auto no_channel = shell.call("local_request", {{"method", "GET"}, {"path", "/healthz"}, {"onResponse", 3}});
  EXPECT_EQ(no_channel.text, "invalid args `onResponse` for command `local_request`: expected a channel");
  auto bad_method = shell.call("local_request", request_args("GE T", "/healthz"));
  EXPECT_EQ(bad_method.text, "invalid HTTP method");
  EXPECT_TRUE(shell.channel->messages().empty());
}

TEST(CommandRouter, LocalRequestReachesTheInProcessRouter) {
  Shell shell;
  shell.backend = http::build_router(std::make_shared<AppState>());
  auto outcome = shell.call("local_request", request_args("GET", "/healthz"));
  ASSERT_TRUE(outcome.ok) << outcome.text;
  EXPECT_EQ(outcome.text, "0");
  const auto messages = shell.channel->wait_for(3);
  ASSERT_EQ(messages.size(), 3u);
  auto head = boost::json::parse(messages[0].data).as_object();
  EXPECT_EQ(head.at("event"), "head");
  EXPECT_EQ(head.at("status"), 200);
  EXPECT_FALSE(messages[1].json);
  EXPECT_EQ(boost::json::parse(messages[1].data).at("status"), "ok");
  EXPECT_EQ(messages[2].data, R"({"event":"end"})");
  EXPECT_EQ(shell.call("local_request", request_args("GET", "/healthz")).text, "1");
}

TEST(CommandRouter, LocalRequestRewritesWhoItIsAndCutsTheBodyIntoMebibytes) {
  Shell shell;
  auto echo = std::make_shared<EchoService>((5u << 20) / 2);  // 2.5 MiB
  shell.backend = echo;
  boost::json::array headers{boost::json::array{"Cookie", "session=1"}, boost::json::array{"Origin", "https://evil.test"},
                             boost::json::array{"X-Two", "a"}, boost::json::array{"x-two", "b"}};
  auto outcome = shell.call("local_request", request_args("POST", "/v1/things?x=1", headers));
  ASSERT_TRUE(outcome.ok) << outcome.text;
  const auto messages = shell.channel->wait_for(5);
  ASSERT_EQ(messages.size(), 5u);
  EXPECT_EQ(echo->seen_target, "/v1/things?x=1");
  EXPECT_FALSE(echo->seen.contains("cookie"));
  EXPECT_EQ(echo->seen.all("origin"), std::vector<std::string_view>{"rux://localhost"});
  EXPECT_EQ(echo->seen.all("x-two"), (std::vector<std::string_view>{"a", "b"}));
  EXPECT_EQ(messages[0].data,
            R"({"event":"head","status":201,"headers":[["content-type","text/plain"],["x-kept","yes"]]})");
  EXPECT_EQ(messages[1].data.size(), 1u << 20);
  EXPECT_EQ(messages[2].data.size(), 1u << 20);
  EXPECT_EQ(messages[3].data.size(), 1u << 19);
  EXPECT_EQ(messages[4].data, R"({"event":"end"})");
}

TEST(CommandRouter, LocalRequestAnswersAFailedStartAndSendsNothing) {
  Shell shell;
  auto outcome = shell.call("local_request", request_args("GET", "/healthz"));
  EXPECT_EQ(outcome.text, "the Local organisation didn't start: no database");
  EXPECT_TRUE(shell.channel->messages().empty());
}

}  // namespace
}  // namespace rux::local
