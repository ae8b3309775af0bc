// The `rux` program.
//
//   rux [window]                                           open the desktop window (needs a display)
//   rux serve [--data-dir DIR] [--listen 127.0.0.1:PORT]   run headless on a loopback listener
//   rux bridge [--data-dir DIR]                            the command bridge on standard input and output
//   rux --version                                          print the version
//   rux --help                                             print this usage
#include <array>
#include <csignal>
#include <stop_token>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include "api/http/listener.hpp"
#include "base/app_error.hpp"
#include "base/timer_queue.hpp"
#include "core/app_state.hpp"
#include "core/store/sqlite/database.hpp"
#include "local/app_commands.hpp"
#include "local/background_tasks.hpp"
#include "local/bridge.hpp"
#include "local/text_extract_process.hpp"
#include "local/commands.hpp"
#include "local/credential_store.hpp"
#include "local/permissions.hpp"
#include "local/runner.hpp"
#include "local/task_pool.hpp"
#include "local/local_mode.hpp"
#include "local/start_gate.hpp"
#include "window_main.hpp"

namespace {

constexpr std::string_view kAppIdentifier = "app.rux.desktop";

constexpr const char* kUsage =
    "usage:\n"
    "  rux [window]\n"
    "      open the desktop window\n"
    "  rux serve [--data-dir DIR] [--listen 127.0.0.1:PORT]\n"
    "      serve the Local organisation's API on a loopback address (default 127.0.0.1:8787);\n"
    "      DIR defaults to the application data folder; only a client holding the key printed at\n"
    "      the start (also in DIR/serve.key) acts as the owner\n"
    "  rux bridge [--data-dir DIR]\n"
    "      run the front end's commands, one JSON object a line on standard input, answers and\n"
    "      request messages one JSON object a line on standard output\n"
    "  rux --version\n"
    "  rux --help\n";

// The application data folder: $XDG_DATA_HOME (else ~/.local/share) and the
// application identifier.
std::filesystem::path application_data_dir() {
  std::filesystem::path base;
  if (auto xdg = rux::env_var_opt("XDG_DATA_HOME"); xdg && !xdg->empty()) {
    base = *xdg;
  } else if (auto home = rux::env_var_opt("HOME"); home && !home->empty()) {
    base = std::filesystem::path(*home) / ".local" / "share";
  } else {
    base = std::filesystem::current_path();
  }
  return base / kAppIdentifier;
}

struct ServeOptions {
  std::filesystem::path data_dir;
  std::string host = "127.0.0.1";
  std::uint16_t port = 8787;
};

std::optional<ServeOptions> parse_serve(const std::vector<std::string_view>& args, std::string& error) {
  ServeOptions o;
  o.data_dir = application_data_dir();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto arg = args[i];
    if ((arg == "--data-dir" || arg == "--listen") && i + 1 >= args.size()) {
      error = std::string(arg) + " needs a value";
      return std::nullopt;
    }
    if (arg == "--data-dir") {
      o.data_dir = std::string(args[++i]);
    } else if (arg == "--listen") {
      const std::string_view value = args[++i];
      const auto colon = value.rfind(':');
      if (colon == std::string_view::npos) {
        error = "--listen takes HOST:PORT";
        return std::nullopt;
      }
      std::string_view host = value.substr(0, colon);
      if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
      const std::string port_text(value.substr(colon + 1));
      char* end = nullptr;
      const long port = std::strtol(port_text.c_str(), &end, 10);
      if (port_text.empty() || *end != '\0' || port < 0 || port > 65535) {
        error = "--listen has a bad port: " + port_text;
        return std::nullopt;
      }
      o.host = std::string(host);
      o.port = static_cast<std::uint16_t>(port);
    } else {
      error = "unknown option " + std::string(arg);
      return std::nullopt;
    }
  }
  if (!rux::http::is_loopback_address(o.host)) {
    error = "refusing to listen on " + o.host + ": only loopback addresses are served";
    return std::nullopt;
  }
  return o;
}

// The shell-wide state over a data folder: the credential store (the start-up's log
// line says which one), the settings file, and the start gate of the Local organisation.
std::shared_ptr<rux::local::Local> make_desktop_local(const std::filesystem::path& data_dir,
                                                      std::shared_ptr<rux::TimerQueue> timers,
                                                      std::shared_ptr<rux::local::BackgroundTasks> tasks,
                                                      std::shared_ptr<std::stop_source> shutdown = nullptr) {
  auto store = rux::local::open_credential_store(kAppIdentifier, data_dir);
  std::fprintf(stderr, "rux: the provider key is kept in %s\n", store.description.c_str());
  return rux::local::make_local(
      data_dir, std::move(store.storage),
      [data_dir, timers, tasks, shutdown](std::shared_ptr<const rux::ModelClient> model_client)
          -> std::expected<std::shared_ptr<rux::local::LocalMode>, std::string> {
        if (const std::error_code ec = rux::store::sqlite::create_data_folder(data_dir)) {
          return std::unexpected("couldn't create the data folder: " + ec.message());
        }
        rux::local::LocalStartInputs inputs;
        inputs.data_root = data_dir;
        inputs.timers = timers;
        inputs.tasks = tasks;
        inputs.shutdown = shutdown;
        inputs.model_client = std::move(model_client);
        inputs.text_extractor = rux::local::ChildProcessTextExtractor::of_this_program();
        return rux::local::open_local_mode(std::move(inputs));
      });
}

// Writes the launch key to `serve.key`, readable by the user alone.
bool write_serve_key(const std::filesystem::path& data_dir, const std::string& key) {
  const auto path = data_dir / "serve.key";
  ::unlink(path.c_str());  // a key file left by another launch may have other modes
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string text = key + "\n";
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(fd) == 0 && ok;
}

int serve(const ServeOptions& options) {
  // SIGINT and SIGTERM are taken by sigwait below, so every thread must block them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  // The data folder holds the user's data: created for the user alone.
  if (const std::error_code ec = rux::store::sqlite::create_data_folder(options.data_dir)) {
    std::fprintf(stderr, "rux: couldn't create the data folder %s: %s\n", options.data_dir.c_str(),
                 ec.message().c_str());
    return 1;
  }

  // The network threads run the requests too, and the time limit hands work over to
  // them: a short request costs no hand-over between thread pools.
  auto network = std::make_shared<rux::http::NetworkThreads>(std::max(4u, std::thread::hardware_concurrency()));
  auto timers = std::make_shared<rux::TimerQueue>();
  auto tasks = std::make_shared<rux::local::BackgroundTasks>();
  auto shutdown = std::make_shared<std::stop_source>();
  auto local = make_desktop_local(options.data_dir, timers, tasks, shutdown);
  // The Local organisation starts before the listener opens. A failed start leaves a
  // gate that answers with the cause and tries again at the next request.
  if (auto started = local->ensure_started(); !started) std::fprintf(stderr, "rux: %s\n", started.error().c_str());
  // Any local process can reach a loopback port: only a client holding this launch's
  // key acts as the owner; every other request meets the ordinary principal resolution.
  const std::string key = rux::local::draw_launch_key();
  if (!write_serve_key(options.data_dir, key)) {
    std::fprintf(stderr, "rux: couldn't write %s\n", (options.data_dir / "serve.key").c_str());
    return 1;
  }
  auto gate = std::make_shared<rux::local::LaunchKeyGate>(key, rux::local::started_owner_requests(local),
                                                         local->plain_service);
  auto listener = rux::http::Listener::start(gate, *network,
                                             rux::http::ListenerOptions{.address = options.host, .port = options.port});
  if (!listener) {
    std::fprintf(stderr, "rux: %s\n", listener.error().message.c_str());
    return 1;
  }
  std::printf("rux serving on http://%s\n", (*listener)->address().c_str());
  std::printf("rux serve key: %s\n", key.c_str());
  std::fflush(stdout);

  int signal = 0;
  sigwait(&signals, &signal);
  // Order matters: stop accepting and drain (answers under way are written while the
  // network threads and the timers still run; what is left after the drain time is
  // closed), then end the network loop, then wind down the background tasks (running
  // jobs get their time to finish), then drop the deadlines still waiting. The state
  // shares the threads and timers, so they are stopped, not just let go. Open reply
  // streams are told first, so that they end rather than hold the drain.
  shutdown->request_stop();
  (*listener)->stop();
  network->stop();
  tasks->stop();
  timers->stop();
  listener->reset();
  return 0;
}

// `rux bridge`: the front end's commands over standard input and output, as the main
// window's own page would call them.
int bridge(const std::vector<std::string_view>& args) {
  std::filesystem::path data_dir = application_data_dir();
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--data-dir" && i + 1 < args.size()) {
      data_dir = std::string(args[++i]);
    } else {
      std::fprintf(stderr, "rux: %s\n%s",
                   (args[i] == "--data-dir" ? std::string("--data-dir needs a value")
                                            : "unknown option " + std::string(args[i])).c_str(),
                   kUsage);
      return 2;
    }
  }
  auto permissions = rux::local::resolve_capabilities(rux::local::permission_manifests(),
                                                      rux::local::program_capabilities());
  if (!permissions) {
    std::fprintf(stderr, "rux: %s\n", permissions.error().c_str());
    return 101;
  }
  auto timers = std::make_shared<rux::TimerQueue>();
  auto tasks = std::make_shared<rux::local::BackgroundTasks>();
  auto local = make_desktop_local(data_dir, timers, tasks);
  {
    auto pool = std::make_shared<rux::local::TaskPool>(4);
    rux::local::CommandRouter router(std::make_shared<rux::local::ResolvedLists>(std::move(*permissions)));
    router.set_app_dispatcher(std::make_shared<rux::local::AppCommands>(local, nullptr, pool, nullptr));
    rux::local::run_command_lines(stdin, stdout, router, *local);
  }
  tasks->stop();
  timers->stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  // The child that extracts one file's text (local/text_extract_process.hpp).
  if (!args.empty() && args[0] == rux::local::kExtractTextCommand)
    return rux::local::run_extract_text_child(args.size() > 1 ? args[1] : std::string_view());
  if (args.empty() || args[0] == "window") {
    // The window's service is the Local organisation too; its background tasks end
    // with the window.
    auto tasks = std::make_shared<rux::local::BackgroundTasks>();
    auto timers = std::make_shared<rux::TimerQueue>();
    auto status = rux::native::run_window(argc, argv, !args.empty(), [timers, tasks] {
      return make_desktop_local(application_data_dir(), timers, tasks);
    });
    tasks->stop();
    timers->stop();
    if (status) return *status;  // none: no display, so the usage below
  }
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::fputs(kUsage, args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  if (args[0] == "--version") {
    std::printf("rux %s\n", RUX_VERSION_TEXT);
    return 0;
  }
  if (args[0] == "bridge") return bridge({args.begin() + 1, args.end()});
  if (args[0] == "serve") {
    std::string error;
    auto options = parse_serve({args.begin() + 1, args.end()}, error);
    if (!options) {
      std::fprintf(stderr, "rux: %s\n%s", error.c_str(), kUsage);
      return 2;
    }
    return serve(*options);
  }
  std::fprintf(stderr, "rux: unknown command %.*s\n%s", static_cast<int>(args[0].size()), args[0].data(), kUsage);
  return 2;
}
