// The desktop window as a person sees it, on a virtual display: `rux window` opens a
// window titled "Rux" of 1280 by 800 that cannot be made smaller than 360 by 560, and
// its page shows that it reached the service's health through the command bridge. The
// check reads the window's pixels: the placeholder page paints its status green only
// after the bridge answered 200 {"status":"ok"}, red on any failure.
//
// Also here: the front end that is really embedded, served as the window gets it.
#include <fcntl.h>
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

struct Outcome {
  std::string output;  // standard output and error
  int status = -1;     // the exit status; -1 when it didn't exit
};

// Runs a shell command to its end.
Outcome run_command(const std::string& command) {
  Outcome outcome;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return outcome;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) outcome.output.append(buffer, n);
  const int status = ::pclose(pipe);
  if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  return outcome;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool names_the_toolkit(std::string_view libraries) {
  return libraries.find("libgtk-3") != std::string_view::npos ||
         libraries.find("libwebkit2gtk") != std::string_view::npos;
}

// The toolkit's libraries cost every launch time and memory, so only the window loads
// them: neither what the program needs to start at all nor a running `rux serve` maps any.
TEST(Launch, OnlyTheWindowMapsTheToolkit) {
  const auto at_start = run_command("LD_TRACE_LOADED_OBJECTS=1 " RUX_BINARY);
  ASSERT_EQ(at_start.status, 0) << at_start.output;
  ASSERT_NE(at_start.output.find("libc.so"), std::string::npos) << at_start.output;
  EXPECT_FALSE(names_the_toolkit(at_start.output)) << at_start.output;

  const fs::path data = fs::temp_directory_path() / ("rux-serve-maps-" + std::to_string(::getpid()));
  fs::remove_all(data);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    ::execl(RUX_BINARY, RUX_BINARY, "serve", "--data-dir", data.c_str(), "--listen", "127.0.0.1:0",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  // It prints its address once the Local organisation started and the listener is open.
  std::string said;
  char c;
  while (said.find('\n') == std::string::npos && ::read(out[0], &c, 1) == 1) said += c;
  const std::string maps = read_file("/proc/" + std::to_string(child) + "/maps");
  ::kill(child, SIGTERM);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(out[0]);
  fs::remove_all(data);
  ASSERT_NE(said.find("rux serving on http://127.0.0.1:"), std::string::npos) << said;
  ASSERT_NE(maps.find("libc.so"), std::string::npos) << maps;
  EXPECT_FALSE(names_the_toolkit(maps)) << maps;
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

// One program with a window, on the test's display, in a home of its own; closed and
// cleaned up whatever the outcome.
class OpenWindow {
 public:
  explicit OpenWindow(const char* binary, const char* argument = nullptr)
      : home_(fs::temp_directory_path() / ("rux-window-" + std::to_string(::getpid()) + "-" + std::to_string(++count_))) {
    fs::remove_all(home_);
    for (auto sub : {"data", "cache", "config", "runtime"}) fs::create_directories(home_ / sub);
    ::chmod((home_ / "runtime").c_str(), 0700);
    child_ = ::fork();
    if (child_ == 0) {
      ::setenv("HOME", home_.c_str(), 1);
      ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
      ::setenv("XDG_CACHE_HOME", (home_ / "cache").c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
      ::setenv("XDG_RUNTIME_DIR", (home_ / "runtime").c_str(), 1);
      ::execl(binary, binary, argument, static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~OpenWindow() {
    if (child_ > 0) {
      ::kill(child_, SIGTERM);
      int status = 0;
      ::waitpid(child_, &status, 0);
    }
    std::error_code ec;
    fs::remove_all(home_, ec);
  }

  // `xwininfo` of the window titled Rux, once it shows.
  std::optional<std::string> info() {
    return poll(std::chrono::seconds(60), [] { return capture("xwininfo -name Rux"); });
  }

  // Waits until the page paints the status colours, and counts them; saves the last
  // screenshot where it can be looked at when the status is not green.
  std::optional<Pixels> status(const std::string& id, std::string_view name) {
    std::string last;
    auto shown = poll(std::chrono::seconds(60), [&]() -> std::optional<Pixels> {
      auto shot = capture("import -window " + id + " -depth 8 ppm:-");
      if (!shot) return std::nullopt;
      last = *shot;
      auto pixels = count_status_pixels(*shot);
      if (pixels && (pixels->green > 5000 || pixels->red > 5000)) return pixels;
      return std::nullopt;
    });
    if (!shown || shown->red > 0) {
      const fs::path screenshot = fs::temp_directory_path() / ("rux-" + std::string(name) + ".ppm");
      std::ofstream(screenshot, std::ios::binary) << last;
      std::fprintf(stderr, "screenshot of the window: %s\n", screenshot.c_str());
    }
    return shown;
  }

 private:
  static inline int count_ = 0;
  fs::path home_;
  pid_t child_ = -1;
};

std::optional<std::string> skip_reason() {
  if (!RUX_WINDOW_BUILT) return "this build has no window";
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no display: the window test runs under xvfb-run";
  if (!capture("command -v xwininfo xprop import")) return "x11-utils or imagemagick missing";
  return std::nullopt;
}

// `rux window` takes its module from its own folder alone, and only one built for it;
// otherwise it says why and fails, before it looks for a display.
TEST(Window, RefusesAMissingOrForeignModule) {
  if (!RUX_WINDOW_BUILT) GTEST_SKIP() << "this build has no window";
  const fs::path module_name = fs::path(RUX_WINDOW_MODULE).filename();
  struct Case {
    const char* name;
    const char* beside;     // the module placed beside the program, if any
    const char* elsewhere;  // the module in the current folder and on the library path
    const char* says;
  };
  const Case cases[] = {
      {"missing", nullptr, nullptr, "cannot open shared object file"},
      {"only in the current folder and on the library path", nullptr, RUX_WINDOW_MODULE,
       "cannot open shared object file"},
      {"built for another version", RUX_OTHER_VERSION_MODULE, nullptr, "is of version"},
  };
  // Beside the build's own program, so that the copy is a cheap hard link.
  const fs::path root = fs::path(RUX_BINARY).parent_path() / ("module-cases-" + std::to_string(::getpid()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root);
    fs::create_directories(root / "bin");
    fs::create_directories(root / "other");
    std::error_code ec;
    fs::create_hard_link(RUX_BINARY, root / "bin" / "rux", ec);
    if (ec) fs::copy_file(RUX_BINARY, root / "bin" / "rux");
    if (c.beside) fs::copy_file(c.beside, root / "bin" / module_name);
    if (c.elsewhere) fs::copy_file(c.elsewhere, root / "other" / module_name);
    const std::string other = (root / "other").string();
    const auto outcome = run_command("cd '" + other + "' && DISPLAY=:0 LD_LIBRARY_PATH='" + other + "' '" +
                                     (root / "bin" / "rux").string() + "' window");
    EXPECT_EQ(outcome.status, 1) << outcome.output;
    EXPECT_NE(outcome.output.find("rux: the desktop window couldn't be loaded: "), std::string::npos)
        << outcome.output;
    EXPECT_NE(outcome.output.find(c.says), std::string::npos) << outcome.output;
  }
  fs::remove_all(root);
}

TEST(Window, OpensTheFrontEndWhichReachesTheService) {
  if (auto reason = skip_reason()) GTEST_SKIP() << *reason;
  OpenWindow window(RUX_BINARY, "window");

  // The window by its title, and its size.
  auto info = window.info();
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
  auto shown = window.status(id, "window");
  ASSERT_TRUE(shown) << "the page never showed its status";
  EXPECT_GT(shown->green, 5000u) << "the page could not reach the service";
  EXPECT_EQ(shown->red, 0u);
}

// The page cannot leave the program's origin, open windows, or call what its
// permissions refuse; refusals reach it with the shell's texts.
TEST(Window, ThePageStaysWithinWhatItIsGranted) {
  if (auto reason = skip_reason()) GTEST_SKIP() << *reason;
  OpenWindow window(RUX_PROBE_BINARY);
  auto info = window.info();
  ASSERT_TRUE(info) << "no window titled Rux appeared";
  std::smatch m;
  ASSERT_TRUE(std::regex_search(*info, m, std::regex(R"(Window id: (0x[0-9a-f]+))")));
  auto shown = window.status(m[1], "window-probe");
  ASSERT_TRUE(shown) << "the probe page never finished (did it navigate away?)";
  EXPECT_GT(shown->green, 5000u) << "a probe failed: see the screenshot";
  EXPECT_EQ(shown->red, 0u);
}

}  // namespace
