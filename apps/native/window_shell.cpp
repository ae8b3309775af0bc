// The window module: the main window on GTK 3 and WebKitGTK, the program's own scheme,
// and the page's message channel. It knows nothing of the program beyond the host's
// callbacks (see window_module.hpp): the assets, the page's protocol and every decision
// about a command are the program's.
//
// What the shell trusts: the calling window is the one whose web view received the
// message, and the caller's origin is that web view's current address, never anything
// the page wrote into the message. Navigation never leaves the program's own origin
// and no page opens a window, so only the program's own pages ever run in the view.
//
// Threads: GTK and WebKit are touched on the main thread only. The program answers from
// its own threads through `RuxWindowOps`, which hand the work over with
// `MainThread::post`, keeping its order.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "window_module.hpp"

#define RUX_WINDOW_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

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

// The web view as the program's threads see it: usable until the window is gone.
struct ViewHandle {
  WebKitWebView* view = nullptr;  // main thread only
  std::atomic<bool> alive{true};
};
using ViewRef = std::shared_ptr<ViewHandle>;  // the `view` handle is a heap ViewRef

ViewRef& view_of(void* handle) { return *static_cast<ViewRef*>(handle); }

// One pending answer to the page: the reply and the context its values are made in.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

bool run_script(void* handle, const char* script, size_t size) {
  ViewRef view = view_of(handle);
  if (!view->alive) return false;
  MainThread::post([view, script = std::string(script, size)] {
    if (!view->alive) return;
    webkit_web_view_evaluate_javascript(view->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  });
  return true;
}

void* view_retain(void* handle) { return new ViewRef(view_of(handle)); }
void view_release(void* handle) { delete static_cast<ViewRef*>(handle); }

void reply_resolve(void* handle, const char* json, size_t size) {
  auto* pending = static_cast<PendingReply*>(handle);
  MainThread::post([pending, json = std::string(json, size)] {
    JSCValue* value = jsc_value_new_string(pending->context, json.c_str());
    webkit_script_message_reply_return_value(pending->reply, value);
    g_object_unref(value);
  });
}

void reply_reject(void* handle, const char* text, size_t size) {
  auto* pending = static_cast<PendingReply*>(handle);
  MainThread::post([pending, text = std::string(text, size)] {
    webkit_script_message_reply_return_error_message(pending->reply, text.c_str());
  });
}

void reply_release(void* handle) {
  auto* pending = static_cast<PendingReply*>(handle);
  MainThread::post([pending] {
    webkit_script_message_reply_unref(pending->reply);
    g_object_unref(pending->context);
    delete pending;
  });
}

void close_window(void*) {
  MainThread::post([] { gtk_main_quit(); });
}

constexpr RuxWindowOps kOps{
    .run_script = run_script,
    .view_retain = view_retain,
    .view_release = view_release,
    .reply_resolve = reply_resolve,
    .reply_reject = reply_reject,
    .reply_release = reply_release,
    .close = close_window,
};

struct Shell {
  const RuxWindowHost* host;
  ViewRef view = std::make_shared<ViewHandle>();
};

void finish_with_error(WebKitURISchemeRequest* request, const char* text) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void answer_asset(void* data, const RuxAsset* asset) {
  auto* request = static_cast<WebKitURISchemeRequest*>(data);
  GBytes* bytes = g_bytes_new(asset->body, asset->body_size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->body_size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, asset->content_type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset->content_type);
  if (asset->content_security_policy) {
    soup_message_headers_append(headers, "Content-Security-Policy", asset->content_security_policy);
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void serve_scheme(WebKitURISchemeRequest* request, gpointer data) {
  const RuxWindowHost& host = *static_cast<Shell*>(data)->host;
  if (!host.is_own_origin(host.program, webkit_uri_scheme_request_get_uri(request))) {
    finish_with_error(request, "not the program's own origin");
    return;
  }
  if (!host.serve_asset(host.program, webkit_uri_scheme_request_get_path(request), request, answer_asset)) {
    finish_with_error(request, "no such asset");
  }
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  auto* pending = new PendingReply{webkit_script_message_reply_ref(reply),
                                   JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
  // Who is calling comes from the shell: this window, and the address its view shows.
  const char* uri = webkit_web_view_get_uri(shell->view->view);
  gchar* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  // A message that isn't text is handed over as nothing at all, which the program refuses.
  shell->host->message(shell->host->program, text ? text : "", text ? std::strlen(text) : 0, uri ? uri : "",
                       pending);
  g_free(text);
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  const RuxWindowHost& host = *static_cast<Shell*>(data)->host;
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri && host.is_own_origin(host.program, uri)) return FALSE;  // the default: load it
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
  static_cast<Shell*>(data)->view->alive = false;
  gtk_main_quit();
}

GtkWidget* open_main_window(Shell& shell) {
  const RuxWindowHost& host = *shell.host;
  const RuxWindowLook& w = host.look;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), w.title);
  gtk_window_set_default_size(GTK_WINDOW(window), w.width, w.height);
  if (w.min_width > 0 || w.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = std::max(1, w.min_width);
    hints.min_height = std::max(1, w.min_height);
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
  const auto data_dir = std::filesystem::path(g_get_user_data_dir()) / host.app_identifier / "webview";
  const auto cache_dir = std::filesystem::path(g_get_user_cache_dir()) / host.app_identifier / "webview";
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(web_context, host.app_scheme, serve_scheme, &shell, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(web_context),
                                                        host.app_scheme);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(host.page_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  const std::string signal = std::string("script-message-with-reply-received::") + host.message_handler;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_message), &shell);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, host.message_handler, nullptr);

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
  webkit_web_view_load_uri(view, host.start_url);
  if (w.visible) gtk_widget_show_all(window);
  return window;
}

}  // namespace

RUX_WINDOW_EXPORT uint32_t rux_window_abi_version(void) { return RUX_WINDOW_ABI_VERSION; }

RUX_WINDOW_EXPORT int rux_window_run(const RuxWindowHost* host) {
  if (host->abi_version != RUX_WINDOW_ABI_VERSION) {
    std::fprintf(stderr, "rux: the window module (version %u) doesn't fit this program (version %u)\n",
                 RUX_WINDOW_ABI_VERSION, host->abi_version);
    return 1;
  }
  if (!gtk_init_check(host->argc, host->argv)) return RUX_WINDOW_NO_DISPLAY;
  g_set_prgname(host->app_identifier);

  Shell shell{.host = host};
  open_main_window(shell);
  host->opened(host->program, &kOps, new ViewRef(shell.view));
  gtk_main();
  shell.view->alive = false;
  return 0;
}
