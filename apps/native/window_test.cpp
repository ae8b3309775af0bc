// The desktop window as a person sees it, on a virtual display: `rux window` opens a
// window titled "Rux" of 1280 by 800 that cannot be made smaller than 360 by 560, and
// its page shows that it reached the service's health through the command bridge. The
// check reads the window's pixels: the placeholder page paints its status green only
// after the bridge answered 200 {"status":"ok"}, red on any failure.
//
// Also here: the front end that is really embedded, served as the window gets it.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "local/app_context.hpp"
#include "local/asset_table.hpp"
#include "local/testing/policy_text.hpp"

const rux::local::AssetTable& embedded_front_end();

namespace {

using namespace rux::local;
using rux::local::testing::policy_directive;
namespace fs = std::filesystem;


TEST(EmbeddedFrontEnd, UnknownPathsGetTheEntryPageWithItsPolicy) {
  auto context = generated_app_context(embedded_front_end(), {});
  ASSERT_TRUE(context);
  const auto& config = (*context)->config;
  auto answer = serve_asset(embedded_front_end(), "/spaces/42?tab=files", config.content_security_policy,
                            config.policy_exempt_directives);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->key, "/index.html");
  EXPECT_EQ(answer->content_type, "text/html");
  ASSERT_TRUE(answer->content_security_policy);
  EXPECT_EQ(policy_directive(*answer->content_security_policy, "style-src"), "'self' 'unsafe-inline'");
  const std::string scripts = policy_directive(*answer->content_security_policy, "script-src");
  const auto hashes = embedded_front_end().policy_hashes("/index.html");
  // Every script file, and the page's inline script.
  EXPECT_EQ(hashes.size(), embedded_front_end().global_script_hashes.size() + 1);
  for (const auto& h : hashes) EXPECT_NE(scripts.find(h.source), std::string::npos) << h.source;

  auto script = serve_asset(embedded_front_end(), "/assets/app.js", config.content_security_policy,
                            config.policy_exempt_directives);
  ASSERT_TRUE(script);
  EXPECT_EQ(script->content_type, "text/javascript");
  EXPECT_FALSE(script->content_security_policy);
}

// Runs a command and answers its standard output, or none when it fails.
std::optional<std::string> capture(const std::string& command) {
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  return ::pclose(pipe) == 0 ? std::optional<std::string>(out) : std::nullopt;
}

// Waits for `probe` to answer, up to `limit`, looking again every 100 ms: the window is
// another process, and nothing else tells when it is ready.
template <class F>
auto poll(std::chrono::seconds limit, F probe) -> decltype(probe()) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (auto r = probe()) return r;
    if (std::chrono::steady_clock::now() > until) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

struct Pixels {
  std::size_t green = 0, red = 0;
};

// Counts the status colours in a binary PPM (P6) image.
std::optional<Pixels> count_status_pixels(const std::string& ppm) {
  std::size_t pos = 0;
  auto token = [&]() -> std::string {
    while (pos < ppm.size() && (std::isspace(static_cast<unsigned char>(ppm[pos])) || ppm[pos] == '#')) {
      if (ppm[pos] == '#') pos = ppm.find('\n', pos);
      else ++pos;
    }
    const auto start = pos;
    while (pos < ppm.size() && !std::isspace(static_cast<unsigned char>(ppm[pos]))) ++pos;
    return ppm.substr(start, pos - start);
  };
  if (token() != "P6") return std::nullopt;
  const auto width = std::stoul(token()), height = std::stoul(token()), max = std::stoul(token());
  ++pos;
  if (max != 255 || ppm.size() < pos + width * height * 3) return std::nullopt;
  Pixels count;
  for (std::size_t i = pos; i + 2 < pos + width * height * 3; i += 3) {
    const auto r = static_cast<unsigned char>(ppm[i]), g = static_cast<unsigned char>(ppm[i + 1]),
               b = static_cast<unsigned char>(ppm[i + 2]);
    if (r == 46 && g == 160 && b == 67) ++count.green;
    if (r == 207 && g == 34 && b == 46) ++count.red;
  }
  return count;
}

TEST(Window, OpensTheFrontEndWhichReachesTheService) {
  if (!RUX_WINDOW_BUILT) GTEST_SKIP() << "this build has no window";
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display: the window test runs under xvfb-run";
  if (!capture("command -v xwininfo xprop import")) GTEST_SKIP() << "x11-utils or imagemagick missing";

  const fs::path home = fs::temp_directory_path() / ("rux-window-" + std::to_string(::getpid()));
  fs::remove_all(home);
  for (auto sub : {"data", "cache", "config", "runtime"}) fs::create_directories(home / sub);
  ::chmod((home / "runtime").c_str(), 0700);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // Whatever the outcome, the window is closed and its folders removed.
  struct Cleanup {
    pid_t child;
    fs::path home;
    ~Cleanup() {
      if (child > 0) {
        ::kill(child, SIGTERM);
        int status = 0;
        ::waitpid(child, &status, 0);
      }
      std::error_code ec;
      fs::remove_all(home, ec);
    }
  } cleanup{child, home};
  if (child == 0) {
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
    ::execl(RUX_BINARY, RUX_BINARY, "window", static_cast<char*>(nullptr));
    ::_exit(127);
  }

  // The window by its title, and its size.
  auto info = poll(std::chrono::seconds(60), [] { return capture("xwininfo -name Rux"); });
  ASSERT_TRUE(info) << "no window titled Rux appeared";
  std::smatch m;
  ASSERT_TRUE(std::regex_search(*info, m, std::regex(R"(Window id: (0x[0-9a-f]+))")));
  const std::string id = m[1];
  ASSERT_TRUE(std::regex_search(*info, m, std::regex(R"(Width: (\d+))")));
  EXPECT_EQ(m[1], "1280");
  ASSERT_TRUE(std::regex_search(*info, m, std::regex(R"(Height: (\d+))")));
  EXPECT_EQ(m[1], "800");
  auto hints = capture("xprop -id " + id + " WM_NORMAL_HINTS");
  ASSERT_TRUE(hints);
  EXPECT_NE(hints->find("minimum size: 360 by 560"), std::string::npos) << *hints;

  // The page rendered and the bridge answered: the status turns green.
  std::string last;
  auto shown = poll(std::chrono::seconds(60), [&]() -> std::optional<Pixels> {
    auto shot = capture("import -window " + id + " -depth 8 ppm:-");
    if (!shot) return std::nullopt;
    last = *shot;
    auto pixels = count_status_pixels(*shot);
    if (pixels && (pixels->green > 5000 || pixels->red > 5000)) return pixels;
    return std::nullopt;
  });
  const fs::path screenshot = fs::temp_directory_path() / "rux-window-test.ppm";
  if (!shown || shown->red > 0) std::ofstream(screenshot, std::ios::binary) << last;  // to look at
  ASSERT_TRUE(shown) << "the page never showed its status; last screenshot: " << screenshot;
  EXPECT_GT(shown->green, 5000u) << "the page could not reach the service; screenshot: " << screenshot;
  EXPECT_EQ(shown->red, 0u);

}

}  // namespace
