// The settings and provider-key commands over a temporary data folder and an in-memory
// credential store, and the provider test against the loopback fake model server.
#include "local/settings.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "core/agent/model/model_client.hpp"
#include "fake_model_server.hpp"
#include "local/bridge.hpp"
#include "local/credential_store.hpp"
#include "local/provider_key.hpp"
#include "local/testing/fake_commands.hpp"

namespace rux::local {
namespace {

using testing::RecordingReply;

constexpr std::string_view kDefaultAccount = "model-provider-key anthropic https://api.anthropic.com";

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Fixture {
  Fixture() {
    dir = std::filesystem::temp_directory_path() /
          ("rux-settings-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    std::filesystem::remove_all(dir);
    local->data_root = dir;
    local->settings_path = dir / "settings.json";
    local->secure_storage = store;
    local->install_model_client = [this](std::shared_ptr<const ModelClient> client) {
      installed.push_back(client != nullptr);
    };
  }
  ~Fixture() { std::filesystem::remove_all(dir); }

  using Command = void (*)(Local&, CommandCall&);
  RecordingReply::Outcome run(Command command, boost::json::object args = {}) {
    auto reply = std::make_shared<RecordingReply>();
    CommandCall call{.key = "x", .name = "x", .args = std::move(args), .grants = {}, .open_channel = {}, .reply = reply,
                     .payload = {}, .headers = {}};
    command(*local, call);
    return reply->wait();
  }
  RecordingReply::Outcome set_url(std::string_view url) {
    return run(local_settings_set, {{"settings", boost::json::object{{"provider", "anthropic"}, {"base_url", url}}}});
  }

  static inline int counter = 0;
  std::filesystem::path dir;
  std::shared_ptr<MemoryStorage> store = std::make_shared<MemoryStorage>();
  std::shared_ptr<Local> local = std::make_shared<Local>();
  std::vector<bool> installed;
};

TEST(LocalSettings, WithoutAFileTheDefaultEndpointAndItsKeyAreInForce) {
  Fixture f;
  ASSERT_TRUE(f.store->set(kDefaultAccount, "sk-ant-api03-abcd1234"));
  EXPECT_EQ(f.run(local_settings_get).text,
            R"({"provider":"anthropic","base_url":"https://api.anthropic.com","default_base_url":"https://api.anthropic.com",)"
            R"("key":{"set":true,"last4":"1234"},"keychain_available":true})");
  EXPECT_FALSE(std::filesystem::exists(f.local->settings_path));
}

TEST(LocalSettings, ANewBaseUrlIsWrittenExactlyAndTheOldEndpointsKeyIsDeleted) {
  Fixture f;
  ASSERT_TRUE(f.store->set(kDefaultAccount, "old-key-for-default"));
  auto answer = f.set_url("  http://127.0.0.1:8080/proxy//  ");
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(read_text(f.local->settings_path),
            "{\n  \"provider\": \"anthropic\",\n  \"base_url\": \"http://127.0.0.1:8080/proxy\"\n}");
  EXPECT_FALSE(std::filesystem::exists(f.dir / "settings.json.tmp"));
  auto status = boost::json::parse(answer.text);
  EXPECT_EQ(status.at("base_url"), "http://127.0.0.1:8080/proxy");
  EXPECT_EQ(status.at("key").at("set"), false);
  EXPECT_EQ(*f.store->get(kDefaultAccount), std::nullopt) << "the key is never sent to the new endpoint";
  EXPECT_EQ(f.installed, std::vector<bool>{false});

  // The same URL again, however written, changes nothing and keeps the new key.
  ASSERT_TRUE(f.run(local_provider_key_set, {{"key", "  sk-proxy-9876  "}}).ok);
  EXPECT_EQ(*f.store->get("model-provider-key anthropic http://127.0.0.1:8080/proxy"), "sk-proxy-9876");
  std::filesystem::remove(f.local->settings_path);
  ASSERT_TRUE(f.set_url("https://api.anthropic.com/").ok);
  EXPECT_FALSE(std::filesystem::exists(f.local->settings_path)) << "equal to the effective URL: nothing is written";
}

TEST(LocalSettings, UnacceptableBaseUrlsAndSettingsAreRefused) {
  Fixture f;
  for (std::string_view url : {"http://example.com", "ftp://localhost", "https://user:pw@api.test",
                               "https://api.test/?q=1", "https://api.test/#f", "not a url", "http://localhost.evil.test"}) {
    EXPECT_EQ(f.set_url(url).text, "invalid_base_url") << url;
  }
  for (std::string_view url : {"http://localhost:9/x", "http://127.0.0.1", "https://proxy.test/a/b"}) {
    EXPECT_TRUE(f.set_url(url).ok) << url;
  }
  const boost::json::object refused[] = {
      {{"settings", boost::json::object{{"provider", "openai"}, {"base_url", "https://x.test"}}}},
      {{"settings", boost::json::object{{"provider", "anthropic"}}}},
      {{"settings", "https://x.test"}},
      {},
  };
  for (const auto& args : refused) {
    auto outcome = f.run(local_settings_set, args);
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.text.starts_with("invalid args `settings` for command `x`")) << outcome.text;
  }
  EXPECT_EQ(boost::json::parse(f.run(local_settings_get).text).at("base_url"), "https://proxy.test/a/b");
}

TEST(LocalSettings, ADamagedFileLeavesTheDefaultInForceAndIsNotRewritten) {
  Fixture f;
  std::filesystem::create_directories(f.dir);
  for (std::string_view text : {R"({"provider":"anthropic","base_url":"ftp://x"})", "{not json", R"({"base_url":"x"})"}) {
    std::ofstream(f.local->settings_path) << text;
    EXPECT_EQ(load_base_url(*f.local), "https://api.anthropic.com") << text;
    EXPECT_EQ(read_text(f.local->settings_path), text);
  }
}

TEST(ProviderKey, SettingAndClearingTheKey) {
  Fixture f;
  struct Case {
    boost::json::object args;
    bool ok;
    std::string_view text_or_last4;
  };
  const Case cases[] = {
      {{{"key", "   "}}, false, "invalid_key"},
      {{{"key", 5}}, false, "invalid args `key` for command `x`: expected a string or null"},
      {{{"key", "sk-ant-0123456789"}}, true, "6789"},
      // A short key is never shown whole.
      {{{"key", "abc"}}, true, ""},
      {{{"key", nullptr}}, true, ""},
      {{}, true, ""},  // removing an absent key succeeds
  };
  for (const auto& c : cases) {
    auto outcome = f.run(local_provider_key_set, c.args);
    EXPECT_EQ(outcome.ok, c.ok) << outcome.text;
    if (!c.ok) {
      EXPECT_EQ(outcome.text, c.text_or_last4);
      continue;
    }
    const auto key = boost::json::parse(outcome.text).at("key");
    if (key.at("set").as_bool()) {
      EXPECT_EQ(key.at("last4").as_string(), c.text_or_last4);
    } else {
      EXPECT_TRUE(key.at("last4").is_null());
    }
  }
  EXPECT_EQ(f.installed, (std::vector<bool>{true, true, false, false}));
}

TEST(ProviderKey, AFailingStoreIsReportedAndNeverLeaksTheKey) {
  Fixture f;
  f.store->fail_with("no keyring");
  EXPECT_EQ(f.run(local_provider_key_set, {{"key", "sk-secret-value"}}).text, "keychain_unavailable");
  EXPECT_EQ(f.run(local_provider_key_set, {{"key", nullptr}}).text, "keychain_unavailable");
  auto status = boost::json::parse(f.run(local_settings_get).text);
  EXPECT_EQ(status.at("keychain_available"), false);
  EXPECT_TRUE(status.at("key").at("last4").is_null());
  EXPECT_EQ(build_model_client(*f.local), nullptr);
  EXPECT_EQ(provider_test(*f.local), R"({"ok":false,"reason":"no_key"})");
}

TEST(ProviderTest, AnswersByTheProvidersStatus) {
  fake_model::FakeModelServer server("sk-right");
  Fixture f;
  f.local->provider_test_timeout = std::chrono::milliseconds(300);
  ASSERT_TRUE(f.set_url(server.base_url()).ok);
  EXPECT_EQ(provider_test(*f.local), R"({"ok":false,"reason":"no_key"})");
  ASSERT_TRUE(f.run(local_provider_key_set, {{"key", "sk-right"}}).ok);
  EXPECT_EQ(provider_test(*f.local), R"({"ok":true})");
  const auto sent = server.requests().back();
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.target, "/v1/models");
  EXPECT_TRUE(sent.key_matched);

  struct Case {
    std::optional<fake_model::Reply> reply;
    std::string_view answer;
  };
  const Case cases[] = {
      {fake_model::error_reply(403, "permission_error", "no"), R"({"ok":false,"reason":"unauthorized"})"},
      {fake_model::error_reply(404, "not_found_error", "no"), R"({"ok":false,"reason":"rejected"})"},
      {fake_model::raw_reply(302, "text/plain", "", {{"location", "https://elsewhere.test/"}}),
       R"({"ok":false,"reason":"rejected"})"},
      {fake_model::error_reply(529, "overloaded_error", "busy"), R"({"ok":false,"reason":"rejected"})"},
  };
  for (const auto& c : cases) {
    server.push(*c.reply);
    EXPECT_EQ(provider_test(*f.local), c.answer);
  }
  ASSERT_TRUE(f.run(local_provider_key_set, {{"key", "sk-wrong"}}).ok);
  EXPECT_EQ(provider_test(*f.local), R"({"ok":false,"reason":"unauthorized"})");

  // An answer that never comes within the limit.
  ASSERT_TRUE(f.run(local_provider_key_set, {{"key", "sk-right"}}).ok);
  fake_model::Reply silent;
  silent.no_answer = true;
  server.push(silent);
  EXPECT_EQ(provider_test(*f.local), R"({"ok":false,"reason":"unreachable"})");
  server.release();
}

TEST(CredentialFile, KeepsSecretsForTheUserAloneAcrossOpenings) {
  Fixture f;
  const auto path = f.dir / "credentials.json";
  {
    FileStorage storage(path);
    EXPECT_EQ(*storage.get("a"), std::nullopt);
    ASSERT_TRUE(storage.set("a", "secret \"one\""));
    ASSERT_TRUE(storage.set("b", "two"));
    ASSERT_TRUE(storage.remove("b"));
    ASSERT_TRUE(storage.remove("never there"));
  }
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  FileStorage reopened(path);
  EXPECT_EQ(*reopened.get("a"), "secret \"one\"");
  EXPECT_EQ(*reopened.get("b"), std::nullopt);
  std::ofstream(path) << "[damaged";
  EXPECT_FALSE(reopened.get("a"));
  EXPECT_FALSE(reopened.set("a", "x")) << "a damaged file is not overwritten";
}

}  // namespace
}  // namespace rux::local
