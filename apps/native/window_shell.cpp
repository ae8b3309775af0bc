// The window shell on GTK 3 and WebKitGTK: the main window, the program's own scheme
// serving the embedded front end, and the command channel between page and program.
//
// What the shell trusts: the calling window is the one whose web view received the
// message, and the caller's origin is that web view's current address, never anything
// the page wrote into the message. Navigation never leaves the program's own origin
// and no page opens a window, so only the embedded front end ever runs in the view.
//
// Threads: GTK and WebKit are touched on the main thread only. Commands run on the
// task pool; their answers and channel messages come back through `MainThread::post`,
// which keeps their order.
#include <atomic>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>

#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include "api/http/router.hpp"
#include "base/crypto.hpp"
#include "base/json_writer.hpp"
#include "base/timer_queue.hpp"
#include "core/app_state.hpp"
#include "local/app_commands.hpp"
#include "local/app_context.hpp"
#include "local/commands.hpp"
#include "local/dictation.hpp"
#include "local/task_pool.hpp"
#include "local/update_io.hpp"
#include "local/updater.hpp"
#include "window_main.hpp"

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

// The page side of the command channel, injected before any page script runs. Calls go
// out as one JSON text per message; channels are ids the shell delivers to.
constexpr const char* kBridgeScript = R"JS((() => {
  const channels = new Map();
  let nextChannel = 1;
  const handler = window.webkit.messageHandlers.rux;
  const ipc = {
    invoke(cmd, args = {}) {
      return handler.postMessage(JSON.stringify({ cmd, args })).then((text) => JSON.parse(text));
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

// Closures for the main thread, run in the order they were posted.
class MainThread {
 public:
  static void post(std::function<void()> task) {
    auto& self = instance();
    bool schedule = false;
    {
      std::lock_guard lock(self.mu_);
      schedule = self.tasks_.empty();
      self.tasks_.push_back(std::move(task));
    }
    if (schedule) g_idle_add(&MainThread::drain, nullptr);
  }

 private:
  static MainThread& instance() {
    static MainThread m;
    return m;
  }
  static gboolean drain(gpointer) {
    auto& self = instance();
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(self.mu_);
        if (self.tasks_.empty()) return G_SOURCE_REMOVE;
        task = std::move(self.tasks_.front());
        self.tasks_.pop_front();
      }
      task();
    }
  }
  std::mutex mu_;
  std::deque<std::function<void()>> tasks_;
};

// The web view as the worker threads see it: usable until the window is gone.
struct ViewHandle {
  WebKitWebView* view = nullptr;  // main thread only
  std::atomic<bool> alive{true};

  void run_script(std::string script) {
    if (!alive) return;
    WebKitWebView* v = view;
    webkit_web_view_evaluate_javascript(v, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
};

class ViewChannel final : public Channel {
 public:
  ViewChannel(std::shared_ptr<ViewHandle> view, std::uint64_t id) : view_(std::move(view)), id_(id) {}
  bool send_json(std::string json) override { return deliver("json", json); }
  bool send_bytes(std::string bytes) override { return deliver("bytes", base64_encode(bytes)); }

 private:
  bool deliver(std::string_view kind, std::string_view data) {
    if (!view_->alive) return false;
    std::string script = "window.__RUX_IPC__._deliver(" + std::to_string(id_) + ",\"" + std::string(kind) + "\",";
    append_json_string(script, data);
    script += ");";
    MainThread::post([view = view_, script = std::move(script)]() mutable { view->run_script(std::move(script)); });
    return true;
  }
  std::shared_ptr<ViewHandle> view_;
  std::uint64_t id_;
};

class ScriptReply final : public CommandReply {
 public:
  ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~ScriptReply() override {
    WebKitScriptMessageReply* reply = reply_;
    JSCContext* context = context_;
    MainThread::post([reply, context] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }
  void resolve(std::string json) override {
    if (settled_.exchange(true)) return;
    MainThread::post([reply = reply_, context = context_, json = std::move(json)] {
      JSCValue* value = jsc_value_new_string(context, json.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
    });
  }
  void reject(std::string text) override {
    if (settled_.exchange(true)) return;
    MainThread::post([reply = reply_, text = std::move(text)] {
      webkit_script_message_reply_return_error_message(reply, text.c_str());
    });
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::atomic<bool> settled_{false};
};

// The program's own origin is the only local one.
bool is_own_origin(const char* uri) { return uri && is_app_origin(uri); }

// The running service, started on first use; a failed start is tried again by the
// next caller.
class ServiceSlot {
 public:
  explicit ServiceSlot(OpenStores open_stores) : open_stores_(std::move(open_stores)) {}
  ~ServiceSlot() {
    if (timers_) timers_->stop();
  }

  std::expected<std::shared_ptr<const http::Service>, std::string> get() {
    std::lock_guard lock(mu_);
    if (router_) return router_;
    auto state = std::make_shared<AppState>();
    auto timers = std::make_shared<TimerQueue>();
    state->timers = timers;
    if (auto opened = open_stores_(*state); !opened) {
      timers->stop();
      return std::unexpected("the Local organisation didn't start: " + opened.error());
    }
    timers_ = timers;
    router_ = http::build_router(state);
    return router_;
  }

 private:
  OpenStores open_stores_;
  std::mutex mu_;  // held across a start, so one runs at a time
  std::shared_ptr<TimerQueue> timers_;
  std::shared_ptr<const http::Service> router_;
};

struct Shell {
  std::shared_ptr<const AppContext> context;
  std::shared_ptr<CommandRouter> router;
  std::shared_ptr<ViewHandle> view = std::make_shared<ViewHandle>();
  const WindowConfig* window_config = nullptr;
  bool restart = false;
};

void serve_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  if (!is_own_origin(webkit_uri_scheme_request_get_uri(request))) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not the program's own origin");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const auto& config = shell->context->config;
  auto answer = serve_asset(*shell->context->assets, webkit_uri_scheme_request_get_path(request),
                            config.content_security_policy, config.policy_exempt_directives);
  if (!answer) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such asset");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const gsize size = answer->body.size();
  GBytes* bytes = g_bytes_new(answer->body.data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, answer->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", answer->content_type.c_str());
  if (answer->content_security_policy) {
    soup_message_headers_append(headers, "Content-Security-Policy", answer->content_security_policy->c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  auto answer = std::make_shared<ScriptReply>(reply, jsc_value_get_context(value));
  if (!jsc_value_is_string(value)) {
    answer->reject("invalid command message");
    return TRUE;
  }
  gchar* text = jsc_value_to_string(value);
  boost::system::error_code ec;
  auto message = boost::json::parse(text, ec);
  g_free(text);
  const auto* object = !ec ? message.if_object() : nullptr;
  const auto* cmd = object ? object->if_contains("cmd") : nullptr;
  const auto* args = object ? object->if_contains("args") : nullptr;
  if (!cmd || !cmd->is_string() || (args && !args->is_object())) {
    answer->reject("invalid command message");
    return TRUE;
  }
  // Who is calling comes from the shell: this window, and the address its view shows.
  const char* uri = webkit_web_view_get_uri(shell->view->view);
  CallOrigin origin{.local = is_own_origin(uri), .url = uri ? uri : ""};
  const std::string key(cmd->as_string());
  const std::string label = shell->window_config->label;
  shell->router->invoke(
      Invocation{.key = key, .window_label = label, .webview_label = label, .origin = origin},
      args ? args->as_object() : boost::json::object{},
      [view = shell->view](std::uint64_t id) { return std::make_shared<ViewChannel>(view, id); }, answer);
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (is_own_origin(uri)) return FALSE;  // the default: load it
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

// window.open and target=_blank: no new view is ever made.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void on_destroy(GtkWidget*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  shell->view->alive = false;
  gtk_main_quit();
}

GtkWidget* open_main_window(Shell& shell) {
  const WindowConfig& w = *shell.window_config;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), w.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<gint>(w.width), static_cast<gint>(w.height));
  if (w.min_width || w.min_height) {
    GdkGeometry hints{};
    hints.min_width = static_cast<gint>(w.min_width.value_or(1));
    hints.min_height = static_cast<gint>(w.min_height.value_or(1));
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(GTK_WINDOW(window), w.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window), w.decorations);
  gtk_window_set_deletable(GTK_WINDOW(window), w.closable);
  gtk_window_set_keep_above(GTK_WINDOW(window), w.always_on_top);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), w.skip_taskbar);
  if (w.maximized) gtk_window_maximize(GTK_WINDOW(window));
  if (w.fullscreen) gtk_window_fullscreen(GTK_WINDOW(window));
  if (w.center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);

  // The web view keeps its own storage in a folder of its own under the application
  // data folder, apart from the Local organisation's files.
  const auto data_dir = std::filesystem::path(g_get_user_data_dir()) / kAppIdentifier / "webview";
  const auto cache_dir = std::filesystem::path(g_get_user_cache_dir()) / kAppIdentifier / "webview";
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(web_context, std::string(kAppScheme).c_str(), serve_scheme, &shell, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(web_context),
                                                        std::string(kAppScheme).c_str());

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* bridge =
      webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);
  g_signal_connect(content, "script-message-with-reply-received::rux", G_CALLBACK(on_message), &shell);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "rux", nullptr);

  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_object_unref(web_context);  // the view holds it
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);
  g_signal_connect(view, "create", G_CALLBACK(on_create), &shell);
  shell.view->view = view;

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), &shell);
  const std::string url = std::string(kAppOrigin) + "/" + w.url;
  webkit_web_view_load_uri(view, url.c_str());
  if (w.visible) gtk_widget_show_all(window);
  return window;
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

std::optional<int> run_window(int argc, char** argv, bool asked_by_name, OpenStores open_stores) {
  if (!display_present() || !gtk_init_check(&argc, &argv)) {
    if (!asked_by_name) return std::nullopt;
    std::fputs("rux: there is no display to open the window on\n", stderr);
    return 1;
  }
  auto context = build_context_on_big_stack();
  if (!context) {
    std::fprintf(stderr, "rux: %s\n", context.error().c_str());
    return 101;
  }
  g_set_prgname(std::string(kAppIdentifier).c_str());

  Shell shell;
  shell.context = *context;
  shell.window_config = shell.context->window("main");
  if (!shell.window_config) {
    std::fputs("the Rux app failed to start: no main window is configured\n", stderr);
    return 101;
  }
  auto pool = std::make_shared<TaskPool>(4);
  auto services = std::make_shared<ServiceSlot>(std::move(open_stores));

  std::error_code ec;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  auto updater = std::make_shared<Updater>(
      UpdaterSettings{.endpoint = RUX_UPDATE_ENDPOINT, .current_version = shell.context->package.version,
                      .pubkey = shell.context->updater_pubkey(), .target = std::string(update_target())},
      make_curl_fetcher(), std::make_shared<ExecutableInstaller>(executable));

  shell.router = std::make_shared<CommandRouter>(std::make_shared<ResolvedLists>(shell.context->permissions));
  shell.router->set_app_dispatcher(std::make_shared<AppCommands>(
      [services] { return services->get(); }, updater, pool, [&shell] {
        MainThread::post([&shell] {
          shell.restart = true;
          gtk_main_quit();
        });
      }));
  shell.router->add_plugin("dictation", std::make_shared<DictationPlugin>(
                                            std::make_shared<Dictation>(make_unavailable_speech_backend()), pool));

  // The Local organisation starts in the background; the window does not wait for it.
  pool->spawn([services] {
    if (auto started = services->get(); !started) std::fprintf(stderr, "%s\n", started.error().c_str());
  });

  open_main_window(shell);
  gtk_main();
  shell.view->alive = false;
  // The commands in flight finish before the service and the shell go.
  shell.router.reset();
  pool.reset();

  if (shell.restart && !executable.empty()) {
    execv(executable.c_str(), argv);
    std::perror("rux: could not restart");
    return 1;
  }
  return 0;
}

}  // namespace rux::native
