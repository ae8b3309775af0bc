// The program's half of the desktop window: the application context, the command
// router with the program's commands and plugins, the service behind the request
// bridge, and the page's side of the command channel. The window itself (GTK and
// WebKit) is the window module, loaded from the program's own folder only now; see
// window_module.hpp for the boundary.
//
// Threads: the module calls in on the GTK main thread. Commands run on the task pool
// and answer the page through the module's `RuxWindowOps`, which any thread may call.
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

#include <boost/json.hpp>

#include "api/http/router.hpp"
#include "base/crypto.hpp"
#include "base/json_writer.hpp"
#include "base/timer_queue.hpp"
#include "core/app_state.hpp"
#include "local/app_commands.hpp"
#include "local/app_context.hpp"
#include "local/bridge.hpp"
#include "local/commands.hpp"
#include "local/dictation.hpp"
#include "local/task_pool.hpp"
#include "local/update_io.hpp"
#include "local/updater.hpp"
#include "window_main.hpp"
#include "window_module.hpp"

const rux::local::AssetTable& embedded_front_end();

namespace rux::native {

namespace {

using namespace rux::local;

#ifndef RUX_UPDATE_ENDPOINT
#define RUX_UPDATE_ENDPOINT ""
#endif
#ifndef RUX_UPDATE_PUBKEY
#define RUX_UPDATE_PUBKEY ""
#endif

// The name the page posts its messages to.
constexpr const char* kMessageHandler = "rux";

// The page side of the command channel, injected before any page script runs. Calls go
// out as one JSON text per message; channels are ids the shell delivers to.
constexpr const char* kBridgeScript = R"JS((() => {
  const channels = new Map();
  let nextChannel = 1;
  const handler = window.webkit.messageHandlers.rux;
  const ipc = {
    // `args` is an object of named arguments, or the raw bytes of a payload
    // (Uint8Array or ArrayBuffer) with the call's own headers in `options.headers`.
    invoke(cmd, args = {}, options = {}) {
      let message;
      if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
        const bytes = args instanceof ArrayBuffer ? new Uint8Array(args)
          : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
        let text = "";
        for (let i = 0; i < bytes.length; i += 0x8000) {
          text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
        }
        message = { cmd, bytes: btoa(text), headers: options.headers || {} };
      } else {
        message = { cmd, args };
      }
      return handler.postMessage(JSON.stringify(message)).then((text) => JSON.parse(text));
    },
    channel(onMessage) {
      const id = nextChannel++;
      channels.set(id, onMessage);
      return { __rux_channel: id };
    },
    _deliver(id, kind, data) {
      const onMessage = channels.get(id);
      if (!onMessage) return;
      if (kind === "bytes") {
        const text = atob(data);
        const bytes = new Uint8Array(text.length);
        for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
        onMessage(bytes);
      } else {
        onMessage(JSON.parse(data));
      }
    },
  };
  Object.defineProperty(window, "__RUX_IPC__", { value: Object.freeze(ipc) });
})();)JS";

// The module's handle of the web view, let go through the module when the last holder
// drops it.
using ViewToken = std::shared_ptr<void>;

class ViewChannel final : public Channel {
 public:
  ViewChannel(const RuxWindowOps* ops, ViewToken view, std::uint64_t id) : ops_(ops), view_(std::move(view)), id_(id) {}
  bool send_json(std::string json) override { return deliver("json", json); }
  bool send_bytes(std::string bytes) override { return deliver("bytes", base64_encode(bytes)); }

 private:
  bool deliver(std::string_view kind, std::string_view data) {
    std::string script = "window.__RUX_IPC__._deliver(" + std::to_string(id_) + ",\"" + std::string(kind) + "\",";
    append_json_string(script, data);
    script += ");";
    return ops_->run_script(view_.get(), script.data(), script.size());
  }
  const RuxWindowOps* ops_;
  ViewToken view_;
  std::uint64_t id_;
};

// One call of the page, settled once through the module.
class ModuleReply final : public CommandReply {
 public:
  ModuleReply(const RuxWindowOps* ops, void* reply) : ops_(ops), reply_(reply) {}
  ~ModuleReply() override { ops_->reply_release(reply_); }
  void resolve(std::string json) override {
    if (!settled_.exchange(true)) ops_->reply_resolve(reply_, json.data(), json.size());
  }
  void reject(std::string text) override {
    if (!settled_.exchange(true)) ops_->reply_reject(reply_, text.data(), text.size());
  }

 private:
  const RuxWindowOps* ops_;
  void* reply_;
  std::atomic<bool> settled_{false};
};

// What the module's callbacks reach: the `program` of the host.
struct Program {
  std::shared_ptr<const AppContext> context;
  std::shared_ptr<CommandRouter> router;
  const WindowConfig* window_config = nullptr;
  const RuxWindowOps* ops = nullptr;  // set when the window opens
  ViewToken view;
  std::function<void()> window_opened;
  std::atomic<bool> restart{false};
};

Program& program_of(void* p) { return *static_cast<Program*>(p); }

void on_opened(void* p, const RuxWindowOps* ops, void* view) noexcept {
  auto& program = program_of(p);
  program.ops = ops;
  program.view = ViewToken(view, [ops](void* v) { ops->view_release(v); });
  program.window_opened();
}

bool on_is_own_origin(void*, const char* uri) noexcept { return uri && is_app_origin(uri); }

bool on_serve_asset(void* p, const char* path, void* sink_data, void (*sink)(void*, const RuxAsset*)) noexcept {
  const auto& context = *program_of(p).context;
  auto answer = serve_asset(*context.assets, path ? path : "", context.config.content_security_policy,
                            context.config.policy_exempt_directives);
  if (!answer) return false;
  const RuxAsset asset{
      .content_type = answer->content_type.c_str(),
      .body = answer->body.data(),
      .body_size = answer->body.size(),
      .content_security_policy = answer->content_security_policy ? answer->content_security_policy->c_str() : nullptr,
  };
  sink(sink_data, &asset);
  return true;
}

void on_message(void* p, const char* text, size_t size, const char* view_uri, void* reply) noexcept {
  auto& program = program_of(p);
  auto answer = std::make_shared<ModuleReply>(program.ops, reply);
  boost::system::error_code ec;
  auto message = boost::json::parse(std::string_view(text, size), ec);
  const auto* object = !ec ? message.if_object() : nullptr;
  const auto* cmd = object ? object->if_contains("cmd") : nullptr;
  const auto* args = object ? object->if_contains("args") : nullptr;
  const auto* bytes = object ? object->if_contains("bytes") : nullptr;
  const auto* headers = object ? object->if_contains("headers") : nullptr;
  bool valid = cmd && cmd->is_string() && (!args || args->is_object()) && (!bytes || bytes->is_string()) &&
               (!headers || headers->is_object());
  // A raw payload travels as Base64 in the message; the call carries its bytes.
  RawCallParts raw;
  if (valid && bytes) {
    raw.payload = base64_decode(bytes->as_string());
    valid = raw.payload.has_value();
  }
  if (valid && headers) {
    for (const auto& [name, value] : headers->as_object()) {
      if (!value.is_string()) {
        valid = false;
        break;
      }
      raw.headers.emplace_back(std::string(name), std::string(value.as_string()));
    }
  }
  if (!valid) {
    answer->reject("invalid command message");
    return;
  }
  // The origin is the view's address as the module saw it, never the message's word.
  CallOrigin origin{.local = on_is_own_origin(p, view_uri), .url = view_uri ? view_uri : ""};
  const std::string key(cmd->as_string());
  const std::string& label = program.window_config->label;
  program.router->invoke(
      Invocation{.key = key, .window_label = label, .webview_label = label, .origin = origin},
      args ? args->as_object() : boost::json::object{},
      [ops = program.ops, view = program.view](std::uint64_t id) { return std::make_shared<ViewChannel>(ops, view, id); },
      answer, std::move(raw));
}

int pixels(double logical) { return static_cast<int>(std::lround(logical)); }

RuxWindowLook look_of(const WindowConfig& w) {
  return RuxWindowLook{
      .title = w.title.c_str(),
      .width = pixels(w.width),
      .height = pixels(w.height),
      .min_width = w.min_width ? std::max(1, pixels(*w.min_width)) : 0,
      .min_height = w.min_height ? std::max(1, pixels(*w.min_height)) : 0,
      .resizable = w.resizable,
      .decorations = w.decorations,
      .closable = w.closable,
      .always_on_top = w.always_on_top,
      .skip_taskbar = w.skip_taskbar,
      .maximized = w.maximized,
      .fullscreen = w.fullscreen,
      .center = w.center,
      .visible = w.visible,
  };
}

// The window module beside the program's own executable, by its full path: never one
// found through the library search path or the current folder.
std::expected<RuxWindowRunFn, std::string> load_window_module() {
  std::error_code ec;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected("can't find the program's own folder: " + ec.message());
  const auto path = executable.parent_path() / RUX_WINDOW_MODULE_FILE;
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) return std::unexpected(std::string(::dlerror()));
  auto version = reinterpret_cast<RuxWindowAbiVersionFn>(::dlsym(module, "rux_window_abi_version"));
  auto run = reinterpret_cast<RuxWindowRunFn>(::dlsym(module, "rux_window_run"));
  if (!version || !run) {
    ::dlclose(module);
    return std::unexpected(path.string() + " is not a window module");
  }
  if (const auto found = version(); found != RUX_WINDOW_ABI_VERSION) {
    ::dlclose(module);
    return std::unexpected(path.string() + " is of version " + std::to_string(found) + ", this program needs " +
                           std::to_string(RUX_WINDOW_ABI_VERSION));
  }
  // Kept loaded to the end: the program holds the module's handles until it exits.
  return run;
}

// The context is built on a thread of its own with an 8 MiB stack, joined at once.
std::expected<std::shared_ptr<const AppContext>, std::string> build_context_on_big_stack() {
  struct Job {
    std::expected<std::shared_ptr<const AppContext>, std::string> result = std::unexpected(std::string());
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u << 20);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        static_cast<Job*>(p)->result = generated_app_context(
            embedded_front_end(), ContextOptions{.updater_pubkey = RUX_UPDATE_PUBKEY});
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::unexpected("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  return job.result;
}

bool display_present() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

}  // namespace

std::optional<int> run_window(int argc, char** argv, bool asked_by_name, MakeLocal make_local) {
  if (!display_present()) {
    if (!asked_by_name) return std::nullopt;
    std::fputs("rux: there is no display to open the window on\n", stderr);
    return 1;
  }
  auto run = load_window_module();
  if (!run) {
    std::fprintf(stderr, "rux: the desktop window couldn't be loaded: %s\n", run.error().c_str());
    return 1;
  }
  auto context = build_context_on_big_stack();
  if (!context) {
    std::fprintf(stderr, "rux: %s\n", context.error().c_str());
    return 101;
  }

  Program program;
  program.context = *context;
  program.window_config = program.context->window("main");
  if (!program.window_config) {
    std::fputs("the Rux app failed to start: no main window is configured\n", stderr);
    return 101;
  }
  auto pool = std::make_shared<TaskPool>(4);
  auto local = make_local();

  std::error_code ec;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  auto updater = std::make_shared<Updater>(
      UpdaterSettings{.endpoint = RUX_UPDATE_ENDPOINT, .current_version = program.context->package.version,
                      .pubkey = program.context->updater_pubkey(), .target = std::string(update_target())},
      make_curl_fetcher(), std::make_shared<ExecutableInstaller>(executable));

  program.router = std::make_shared<CommandRouter>(std::make_shared<ResolvedLists>(program.context->permissions));
  program.router->set_app_dispatcher(std::make_shared<AppCommands>(
      local, updater, pool, [&program] {
        program.restart = true;
        if (program.ops) program.ops->close(program.view.get());
      }));
  program.router->add_plugin("dictation", std::make_shared<DictationPlugin>(
                                              std::make_shared<Dictation>(make_unavailable_speech_backend()), pool));

  const std::string start_url = std::string(kAppOrigin) + "/" + program.window_config->url;
  const std::string scheme(kAppScheme);
  const std::string identifier(kAppIdentifier);
  const RuxWindowHost host{
      .abi_version = RUX_WINDOW_ABI_VERSION,
      .program = &program,
      .argc = &argc,
      .argv = &argv,
      .app_identifier = identifier.c_str(),
      .app_scheme = scheme.c_str(),
      .start_url = start_url.c_str(),
      .page_script = kBridgeScript,
      .message_handler = kMessageHandler,
      .look = look_of(*program.window_config),
      .opened = on_opened,
      .is_own_origin = on_is_own_origin,
      .serve_asset = on_serve_asset,
      .message = on_message,
  };

  // The Local organisation starts in the background once the window is there; the
  // window does not wait for it.
  program.window_opened = [pool, local] {
    pool->spawn([local] {
      if (auto started = local->ensure_started(); !started) std::fprintf(stderr, "%s\n", started.error().c_str());
    });
  };
  const int status = (*run)(&host);
  if (status == RUX_WINDOW_NO_DISPLAY) {
    if (!asked_by_name) return std::nullopt;
    std::fputs("rux: there is no display to open the window on\n", stderr);
    return 1;
  }
  // The commands in flight finish before the service and the shell go.
  program.router.reset();
  program.window_opened = nullptr;
  pool.reset();
  program.view.reset();

  if (program.restart && !executable.empty()) {
    execv(executable.c_str(), argv);
    std::perror("rux: could not restart");
    return 1;
  }
  return status;
}

}  // namespace rux::native
