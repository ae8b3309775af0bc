// The boundary between `rux` and its window module (librux-window.so).
//
// GTK and WebKit bring some two hundred shared libraries with them; mapping them costs
// every launch tens of milliseconds and megabytes, whatever the subcommand. So the
// window shell lives in a module of its own that the program loads only when it opens a
// window, and everything else (the front end's assets, the commands and their
// permissions, the service) stays in the program. Only plain C types cross: both sides
// may be built apart, and neither shares the other's C++ state.
//
// The module exports `rux_window_abi_version` and `rux_window_run`. The program loads it
// by full path, checks the version and calls run with a `RuxWindowHost`; run answers
// once the window is closed. The module calls the program back through the host's
// function pointers (on the GTK main thread), and the program answers the page through
// the `RuxWindowOps` it is handed when the window opens (from any thread).
#pragma once

#include <stddef.h>
#include <stdint.h>

extern "C" {

// Bumped whenever a struct below or a function's meaning changes.
#define RUX_WINDOW_ABI_VERSION 1u

// `rux_window_run` answers this when there is no display to open the window on.
#define RUX_WINDOW_NO_DISPLAY (-1)

// The main window's look. Sizes in logical pixels; a minimum of 0 is none.
struct RuxWindowLook {
  const char* title;
  int width, height;
  int min_width, min_height;
  bool resizable, decorations, closable, always_on_top, skip_taskbar;
  bool maximized, fullscreen, center, visible;
};

// One asset as the web view gets it. The texts are valid during the sink call only.
struct RuxAsset {
  const char* content_type;
  const char* body;
  size_t body_size;
  const char* content_security_policy;  // null when the asset has none
};

// What the program does for the open window: thread-safe, callable from any thread.
// `view` and `reply` are the handles the module passed; a view stays valid until its
// last reference is released, and a reply is released exactly once after at most one
// resolve or reject.
struct RuxWindowOps {
  // Runs a script in the page; false once the window is gone.
  bool (*run_script)(void* view, const char* script, size_t size);
  void* (*view_retain)(void* view);
  void (*view_release)(void* view);
  void (*reply_resolve)(void* reply, const char* json, size_t size);
  void (*reply_reject)(void* reply, const char* text, size_t size);
  void (*reply_release)(void* reply);
  // Closes the window; run then answers as if the user closed it.
  void (*close)(void* view);
};

// What the module needs from the program. Every callback gets `program` back and runs on
// the GTK main thread; none may throw.
struct RuxWindowHost {
  uint32_t abi_version;  // RUX_WINDOW_ABI_VERSION as the program was built
  void* program;
  int* argc;  // the program's own, for the toolkit's options
  char*** argv;
  const char* app_identifier;  // names the window's class and its web storage folder
  const char* app_scheme;      // the program's own URI scheme
  const char* start_url;       // the page the window opens
  const char* page_script;     // injected into the page before its own scripts run
  const char* message_handler; // the name the page posts its messages to
  struct RuxWindowLook look;

  // The window and its view exist; `view` is the module's handle (a reference the
  // program releases with ops->view_release).
  void (*opened)(void* program, const struct RuxWindowOps* ops, void* view);
  bool (*is_own_origin)(void* program, const char* uri);
  // Serves a path of the program's own origin: calls `sink` once and answers true, or
  // answers false when there is nothing to serve.
  bool (*serve_asset)(void* program, const char* path, void* sink_data,
                      void (*sink)(void* sink_data, const struct RuxAsset* asset));
  // A message the page posted, and the address the view showed when it arrived. The
  // program owns `reply` from here on.
  void (*message)(void* program, const char* text, size_t size, const char* view_uri, void* reply);
};

typedef uint32_t (*RuxWindowAbiVersionFn)(void);
typedef int (*RuxWindowRunFn)(const struct RuxWindowHost* host);

}  // extern "C"
