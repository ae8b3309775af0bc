#include "local/updater.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "api/http/listener.hpp"
#include "local/minisign.hpp"
#include "local/testing/minisign_signer.hpp"
#include "local/update_io.hpp"

namespace rux::local {
namespace {

using testing::MinisignSigner;

constexpr std::string_view kEndpoint = "https://updates.example.test/downloads/latest.json";
constexpr std::string_view kRelease = "the new program's bytes";

// Serves fixed answers per address and records what was asked.
class FakeFetcher final : public Fetcher {
 public:
  std::expected<FetchResult, std::string> get(const std::string& url,
                                              const std::map<std::string, std::string>& headers) override {
    asked.push_back(url);
    accepts.push_back(headers.count("Accept") ? headers.at("Accept") : "");
    auto it = answers.find(url);
    if (it == answers.end()) return std::unexpected("Could not resolve host");
    return it->second;
  }
  std::map<std::string, FetchResult> answers;
  std::vector<std::string> asked;
  std::vector<std::string> accepts;
};

class RecordingInstaller final : public Installer {
 public:
  std::expected<void, std::string> install(const std::string& release) override {
    installed.push_back(release);
    return {};
  }
  std::vector<std::string> installed;
};

// The outcome of a check as one text: the version found, "null", or the error.
std::string found(const std::expected<std::optional<std::string>, std::string>& r) {
  if (!r) return "error: " + r.error();
  return r->value_or("null");
}

std::string manifest(std::string_view version, std::string_view url, std::string_view signature) {
  boost::json::object entry{{"url", url}, {"signature", signature}};
  return boost::json::serialize(boost::json::object{
      {"version", version}, {"pub_date", "2026-12-01T00:00:00Z"},
      {"platforms", boost::json::object{{std::string(update_target()), entry}}}});
}

struct Fixture {
  Fixture() {
    fetcher->answers[std::string(kEndpoint)] = {200, manifest("14.22.0", "https://cdn.example.test/rux", signer.sign(kRelease))};
    fetcher->answers["https://cdn.example.test/rux"] = {200, std::string(kRelease)};
  }
  Updater updater(std::string pubkey) {
    return Updater(UpdaterSettings{.endpoint = std::string(kEndpoint), .current_version = *parse_semver("14.21.0"),
                                   .pubkey = std::move(pubkey), .target = std::string(update_target())},
                   fetcher, installer);
  }
  Updater updater() { return updater(signer.public_key()); }

  MinisignSigner signer;
  std::shared_ptr<FakeFetcher> fetcher = std::make_shared<FakeFetcher>();
  std::shared_ptr<RecordingInstaller> installer = std::make_shared<RecordingInstaller>();
};

TEST(Minisign, VerifiesWhatTheKeySignedAndNothingElse) {
  MinisignSigner signer;
  MinisignSigner other;
  MinisignSigner same_id_other_key;
  const auto key = read_minisign_public_key(signer.public_key());
  ASSERT_TRUE(key) << key.error();
  struct Case {
    std::string_view name;
    std::string signature;
    std::string_view data;
    std::string_view error;  // empty: verifies
  };
  const std::string good = signer.sign("data");
  std::string tampered_comment = *base64_decode(good);
  tampered_comment.replace(tampered_comment.find("timestamp:1"), 11, "timestamp:2");
  const Case cases[] = {
      {"prehashed", good, "data", ""},
      {"legacy, over the data itself", signer.sign("data", "Ed"), "data", ""},
      {"file text instead of Base64", *base64_decode(good), "data", ""},
      {"other data", good, "date", "the signature does not match the update"},
      {"other key id", MinisignSigner("\x09\x09\x09\x09\x09\x09\x09\x09").sign("data"), "data",
       "the signature was made with another key"},
      {"same key id, other key", same_id_other_key.sign("data"), "data", "the signature does not match the update"},
      {"trusted comment swapped", base64_encode(tampered_comment), "data",
       "the signature's trusted comment does not match"},
      {"unknown algorithm", signer.sign("data", "Xx"), "data", "the signature uses an unknown algorithm"},
      {"not a signature", base64_encode("hello"), "data", "the signature is not a minisign signature"},
      {"empty", "", "data", "the signature is not a minisign signature"},
  };
  for (const auto& c : cases) {
    auto verified = verify_minisign(*key, c.signature, c.data);
    if (c.error.empty()) {
      EXPECT_TRUE(verified) << c.name << ": " << verified.error();
    } else {
      EXPECT_EQ(verified, std::unexpected(std::string(c.error))) << c.name;
    }
  }
  for (std::string_view bad : {"", "not base64!", "dW50cnVzdGVkIGNvbW1lbnQ6IHgKUldR"}) {
    EXPECT_FALSE(read_minisign_public_key(bad)) << bad;
  }
}

TEST(Updater, CheckKeepsTheLastFindingAndInstallTakesIt) {
  Fixture f;
  auto updater = f.updater();
  EXPECT_EQ(found(updater.check()), "14.22.0");
  EXPECT_EQ(f.fetcher->asked.back(), kEndpoint);

  // A later check that finds nothing forgets the earlier finding.
  for (std::string_view version : {"14.21.0", "14.20.9", "14.21.0-rc.1"}) {
    f.fetcher->answers[std::string(kEndpoint)].body = manifest(version, "https://cdn.example.test/rux", "s");
    ASSERT_TRUE(updater.check());
  }
  EXPECT_EQ(found(updater.check()), "null");
  EXPECT_EQ(updater.install(), std::unexpected(std::string(kNoPendingUpdate)));

  f.fetcher->answers[std::string(kEndpoint)].body = manifest("15.0.0", "https://cdn.example.test/rux", f.signer.sign(kRelease));
  EXPECT_EQ(found(updater.check()), "15.0.0");
  EXPECT_TRUE(updater.install());
  EXPECT_EQ(f.fetcher->asked.back(), "https://cdn.example.test/rux");
  EXPECT_EQ(f.fetcher->accepts.back(), "application/octet-stream");
  EXPECT_EQ(f.installer->installed, std::vector<std::string>{std::string(kRelease)});
  EXPECT_EQ(updater.install(), std::unexpected(std::string(kNoPendingUpdate)));
}

TEST(Updater, NothingIsInstalledUnlessEveryCheckPasses) {
  struct Case {
    std::string_view name;
    std::function<void(Fixture&)> change;
    std::string_view error;
  };
  const Case cases[] = {
      {"bad signature",
       [](Fixture& f) {
         f.fetcher->answers[std::string(kEndpoint)].body =
             manifest("14.22.0", "https://cdn.example.test/rux", f.signer.sign("something else"));
       },
       "the signature does not match the update"},
      {"signed by another key",
       [](Fixture& f) {
         f.fetcher->answers[std::string(kEndpoint)].body =
             manifest("14.22.0", "https://cdn.example.test/rux", MinisignSigner("\7\7\7\7\7\7\7\7").sign(kRelease));
       },
       "the signature was made with another key"},
      {"download refused", [](Fixture& f) { f.fetcher->answers["https://cdn.example.test/rux"].status = 404; },
       "Download request failed with status: 404"},
      {"download unreachable", [](Fixture& f) { f.fetcher->answers.erase("https://cdn.example.test/rux"); },
       "could not download the update: Could not resolve host"},
      {"plain http download",
       [](Fixture& f) {
         f.fetcher->answers[std::string(kEndpoint)].body =
             manifest("14.22.0", "http://cdn.example.test/rux", f.signer.sign(kRelease));
       },
       "the update's download address is not an https address"},
  };
  for (const auto& c : cases) {
    Fixture f;
    c.change(f);
    auto updater = f.updater();
    ASSERT_EQ(found(updater.check()), "14.22.0") << c.name;
    EXPECT_EQ(updater.install(), std::unexpected(std::string(c.error))) << c.name;
    EXPECT_TRUE(f.installer->installed.empty()) << c.name;
    // The update was taken out either way: a retry needs a new check.
    EXPECT_EQ(updater.install(), std::unexpected(std::string(kNoPendingUpdate))) << c.name;
  }
}

TEST(Updater, CheckFailures) {
  struct Case {
    std::string_view name;
    std::function<void(Fixture&)> change;
    std::string pubkey;
    std::string error;
  };
  const std::string key = MinisignSigner().public_key();
  const Case cases[] = {
      {"no key configured", [](Fixture&) {}, "", "no update verification key is configured"},
      {"server unreachable", [](Fixture& f) { f.fetcher->answers.clear(); }, key,
       "could not fetch the release manifest: Could not resolve host"},
      {"server error", [](Fixture& f) { f.fetcher->answers[std::string(kEndpoint)].status = 503; }, key,
       "the release manifest answered status 503"},
      {"not JSON", [](Fixture& f) { f.fetcher->answers[std::string(kEndpoint)].body = "<html>"; }, key,
       "the release manifest is not a JSON object"},
      {"bad version",
       [](Fixture& f) { f.fetcher->answers[std::string(kEndpoint)].body = R"({"version":"latest","url":"https://x","signature":"s"})"; },
       key, "the release manifest has no valid version"},
      {"no entry for this target",
       [](Fixture& f) {
         f.fetcher->answers[std::string(kEndpoint)].body =
             R"({"version":"15.0.0","platforms":{"windows-x86_64":{"url":"https://x","signature":"s"}}})";
       },
       key, "the release manifest has no entry for " + std::string(update_target())},
  };
  for (const auto& c : cases) {
    Fixture f;
    c.change(f);
    auto updater = f.updater(c.pubkey);
    EXPECT_EQ(found(updater.check()), "error: " + std::string(c.error)) << c.name;
  }
  for (std::string_view endpoint : {"", "http://updates.example.test/downloads/latest.json"}) {
    Fixture f;
    Updater updater(UpdaterSettings{.endpoint = std::string(endpoint), .current_version = *parse_semver("14.21.0"),
                                    .pubkey = key, .target = std::string(update_target())},
                    f.fetcher, f.installer);
    EXPECT_EQ(found(updater.check()), endpoint.empty() ? "error: no update endpoint is configured"
                                                       : "error: the update endpoint is not an https address");
    EXPECT_TRUE(f.fetcher->asked.empty()) << endpoint;
  }
  // The flat manifest form, url and signature beside the version.
  Fixture f;
  f.fetcher->answers[std::string(kEndpoint)].body = R"({"version":"15.0.0","url":"https://x","signature":"s"})";
  EXPECT_EQ(found(f.updater().check()), "15.0.0");
}

TEST(Updater, AddressesAreHttpsOnly) {
  struct Case {
    std::string_view url;
    bool loopback_allowed;
    bool allowed;
  };
  const Case cases[] = {
      {"https://updates.example.test/downloads/latest.json", false, true},
      {"http://updates.example.test/downloads/latest.json", false, false},
      {"http://127.0.0.1:8080/latest.json", false, false},
      {"http://127.0.0.1:8080/latest.json", true, true},
      {"http://localhost:8080/latest.json", true, true},
      {"http://[::1]:8080/latest.json", true, true},
      {"http://10.0.0.1/latest.json", true, false},
      {"ftp://updates.example.test/x", true, false},
      {"file:///etc/passwd", true, false},
      {"not a url", true, false},
  };
  for (const auto& c : cases) EXPECT_EQ(update_address_allowed(c.url, c.loopback_allowed), c.allowed) << c.url;
}

// The real fetcher and installer against a loopback update server: the release lands
// in place of the "executable" only when its signature holds.
class LoopbackServer final : public http::Service {
 public:
  http::Answer call(http::Request& request) const override {
    if (request.path == "/downloads/latest.json") return http::Response::json(200, manifest_body);
    if (request.path == "/rux") return http::Response::text(200, "application/octet-stream", std::string(kRelease));
    return http::Response::text(404, "text/plain", "");
  }
  std::string manifest_body;
};

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Updater, DownloadsOverLoopbackAndReplacesTheExecutableOnlyWhenSigned) {
  http::NetworkThreads network(1);
  auto server = std::make_shared<LoopbackServer>();
  auto listener = http::Listener::start(server, network, http::ListenerOptions{});
  ASSERT_TRUE(listener);
  const std::string base = "http://" + (*listener)->address();

  const auto dir = std::filesystem::temp_directory_path() / ("rux-update-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto exe = dir / "rux";
  std::ofstream(exe) << "the old program";

  MinisignSigner signer;
  auto run = [&](std::string signature) {
    server->manifest_body = manifest("99.0.0", base + "/rux", signature);
    Updater updater(UpdaterSettings{.endpoint = base + "/downloads/latest.json",
                                    .current_version = *parse_semver("14.21.0"), .pubkey = signer.public_key(),
                                    .target = std::string(update_target()), .allow_loopback_http = true},
                    make_curl_fetcher(CurlFetcherOptions{.allow_http = true}),
                    std::make_shared<ExecutableInstaller>(exe));
    EXPECT_EQ(found(updater.check()), "99.0.0");
    return updater.install();
  };
  EXPECT_EQ(run(signer.sign("tampered")), std::unexpected(std::string("the signature does not match the update")));
  EXPECT_EQ(read_file(exe), "the old program");
  EXPECT_FALSE(std::filesystem::exists(dir / "rux.update"));

  EXPECT_TRUE(run(signer.sign(kRelease)));
  EXPECT_EQ(read_file(exe), kRelease);
  EXPECT_NE(std::filesystem::status(exe).permissions() & std::filesystem::perms::owner_exec,
            std::filesystem::perms::none);

  // The fetcher of the shipped program speaks https alone.
  auto https_only = make_curl_fetcher();
  auto refused = https_only->get(base + "/downloads/latest.json", {});
  EXPECT_FALSE(refused);

  (*listener)->stop();
  network.stop();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace rux::local
