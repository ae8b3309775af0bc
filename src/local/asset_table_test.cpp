#include "local/asset_table.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "base/crypto.hpp"
#include "local/app_context.hpp"
#include "local/testing/policy_text.hpp"

const rux::local::AssetTable& fixture_front_end();

namespace rux::local {
namespace {

namespace fs = std::filesystem;
using testing::policy_directive;

fs::path fixture_dir() {
  const char* root = std::getenv("RUX_SOURCE_DIR");
  return fs::path(root ? root : ".") / "src/local/testdata/front_end";
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string hash_source(std::string_view bytes) {
  const auto d = sha256(bytes);
  return "'sha256-" + base64_encode(std::string_view(reinterpret_cast<const char*>(d.data()), d.size())) + "'";
}


// The generated table against the folder it came from: every file under its key,
// byte for byte, in key order, each as a brotli stream with a 22-bit window.
TEST(AssetTable, HoldsEveryFileOfTheFolderCompressed) {
  const auto& table = fixture_front_end();
  std::set<std::string> expected;
  for (const auto& e : fs::recursive_directory_iterator(fixture_dir())) {
    if (e.is_regular_file()) expected.insert("/" + fs::relative(e.path(), fixture_dir()).generic_string());
  }
  ASSERT_EQ(table.entries.size(), expected.size());
  std::string previous;
  for (const auto& entry : table.entries) {
    EXPECT_TRUE(expected.contains(std::string(entry.key))) << entry.key;
    EXPECT_LT(previous, entry.key);
    previous = entry.key;
    ASSERT_FALSE(entry.compressed.empty());
    // A brotli stream opens with its window size: a set first bit, then 22 - 17 = 5.
    EXPECT_EQ(entry.compressed[0] & 0x0F, (5 << 1) | 1) << entry.key;
    EXPECT_EQ(table.get(entry.key), read_file(fixture_dir() / std::string(entry.key).substr(1))) << entry.key;
  }
  EXPECT_EQ(table.get("/nothing-here"), std::nullopt);
  EXPECT_EQ(table.find("/Index.html"), nullptr);
}

TEST(AssetTable, HashesEveryScriptFileAndTheEntryPagesInlineScript) {
  const auto& table = fixture_front_end();
  std::set<std::string> expected;
  for (auto name : {"assets/index-Ab12Cd34.js", "assets/pdf.worker.min-Xy98Zw76.mjs"}) {
    expected.insert(hash_source(read_file(fixture_dir() / name)));
  }
  const std::set<std::string> actual(table.global_script_hashes.begin(), table.global_script_hashes.end());
  EXPECT_EQ(actual, expected);
  EXPECT_TRUE(std::is_sorted(table.global_script_hashes.begin(), table.global_script_hashes.end()));

  ASSERT_EQ(table.page_hashes.size(), 1u);
  EXPECT_EQ(table.page_hashes[0].page, "/index.html");
  ASSERT_EQ(table.page_hashes[0].sources.size(), 1u);
  const std::string inline_script =
      R"(document.documentElement.dataset.theme = localStorage.getItem("theme") || "light";)";
  EXPECT_EQ(table.page_hashes[0].sources[0].source, hash_source(inline_script));
  EXPECT_EQ(table.policy_hashes("/index.html").size(), 3u);
  EXPECT_EQ(table.policy_hashes("/other.html").size(), 2u);
}

TEST(AssetTable, ServesEveryPathOfTheOriginAndFallsBackToTheEntryPage) {
  const auto& table = fixture_front_end();
  const std::vector<std::string_view> exempt = {"style-src"};
  struct Case {
    std::string_view path, key, type;
  };
  const Case cases[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/spaces/123/files", "/index.html", "text/html"},  // one of the front end's own routes
      {"/INDEX.HTML", "/index.html", "text/html"},        // keys differ by case: falls through
      {"/assets/index-Ab12Cd34.js?v=3#top", "/assets/index-Ab12Cd34.js", "text/javascript"},
      {"/assets/index-Ab12Cd34.js/", "/assets/index-Ab12Cd34.js", "text/javascript"},
      {"/assets/notes%20v1.txt", "/assets/notes v1.txt", "text/plain"},
      {"/assets/pdf.worker.min-Xy98Zw76.mjs", "/assets/pdf.worker.min-Xy98Zw76.mjs", "text/javascript"},
      {"/assets/index-Qw12Er34.css", "/assets/index-Qw12Er34.css", "text/css"},
      {"/assets/decoder-Zx90Cv12.wasm", "/assets/decoder-Zx90Cv12.wasm", "application/wasm"},
      {"/assets/icon-Lk34Jh56.png", "/assets/icon-Lk34Jh56.png", "image/png"},
      {"/assets/logo-Mn78Bv90.svg", "/assets/logo-Mn78Bv90.svg", "image/svg+xml"},
      // Help pages and character maps carry no signature: never served as markup.
      {"/help/en/getting-started.md", "/help/en/getting-started.md", "text/plain"},
      {"/assets/UniJIS-UTF16-H-Po11Iu22.bcmap", "/assets/UniJIS-UTF16-H-Po11Iu22.bcmap", "text/plain"},
      {"/assets/LICENSE-Rt56Yu78", "/assets/LICENSE-Rt56Yu78", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    auto answer = serve_asset(table, c.path, "default-src 'self'; script-src 'self'", exempt);
    ASSERT_TRUE(answer) << c.path;
    EXPECT_EQ(answer->key, c.key) << c.path;
    EXPECT_EQ(answer->content_type, c.type) << c.path;
    EXPECT_EQ(answer->content_security_policy.has_value(), c.key.ends_with(".html")) << c.path;
    EXPECT_EQ(answer->body, read_file(fixture_dir() / std::string(c.key).substr(1))) << c.path;
  }
}

TEST(AssetTable, EntryPagePolicyAddsScriptHashesAndLeavesStylesAlone) {
  auto context = generated_app_context(fixture_front_end(), {});
  ASSERT_TRUE(context);
  const auto& config = (*context)->config;
  auto answer = serve_asset(fixture_front_end(), "/some/route", config.content_security_policy,
                            config.policy_exempt_directives);
  ASSERT_TRUE(answer && answer->content_security_policy);
  const std::string& policy = *answer->content_security_policy;

  EXPECT_EQ(policy_directive(policy, "style-src"), "'self' 'unsafe-inline'");
  const std::string scripts = policy_directive(policy, "script-src");
  EXPECT_TRUE(scripts.starts_with("'self' ")) << scripts;
  for (const auto& source : fixture_front_end().policy_hashes("/index.html")) {
    EXPECT_NE(scripts.find(source.source), std::string::npos) << source.source;
  }
  EXPECT_EQ(scripts.find("'nonce-"), std::string::npos);
  // Every other directive is sent exactly as configured.
  std::string without_scripts = policy;
  without_scripts.replace(policy.find(scripts), scripts.size(), "'self'");
  EXPECT_EQ(without_scripts, config.content_security_policy);
}

TEST(AssetTable, PolicyExtensionRules) {
  const HashSource hashes[] = {{HashSource::Kind::Script, "'sha256-A'"}, {HashSource::Kind::Style, "'sha256-S'"}};
  struct Case {
    std::string_view policy;
    std::vector<std::string_view> exempt;
    std::string_view expected;
  };
  const Case cases[] = {
      {"script-src 'self'; style-src 'self'", {"style-src"}, "script-src 'self' 'sha256-A'; style-src 'self'"},
      {"script-src https:", {}, "script-src https: 'self' 'sha256-A'"},           // 'self' added
      {"default-src 'self'", {}, "default-src 'self'; script-src 'self' 'sha256-A'"},
      {"script-src 'none'", {"script-src"}, "script-src 'none'"},                 // exempt: as written
  };
  for (const auto& c : cases) EXPECT_EQ(page_policy(c.policy, c.exempt, hashes), c.expected) << c.policy;
}

TEST(AssetTable, CorruptStreamsDoNotDecode) {
  const unsigned char garbage[] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(brotli_decompress(garbage), std::nullopt);
  const auto& entry = fixture_front_end().entries.front();
  EXPECT_EQ(brotli_decompress(entry.compressed.first(entry.compressed.size() - 1)), std::nullopt);
}

}  // namespace
}  // namespace rux::local
