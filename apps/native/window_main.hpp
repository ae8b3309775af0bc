// The desktop window: `rux` with a display, or `rux window`.
//
// Builds the application context, opens the main window with the embedded front end
// under the program's own scheme, and carries the page's commands through the
// permission check to the program's commands and plugins. The service behind the
// request bridge is the Local organisation, started in the background. The
// window itself is the window module beside the executable (window_module.hpp), loaded
// only here; without it, or with one of another version, the window fails with status 1.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <memory>

namespace rux::local {
struct Local;
}

namespace rux::native {

// Builds the shell-wide state of the commands (the start gate of the Local
// organisation, the settings and the credential store); called once a window opens.
using MakeLocal = std::function<std::shared_ptr<local::Local>()>;

// Runs the window until it closes and answers the exit status; none when there is no
// display and no window was asked for by name (the caller then shows its usage).
// `argv` is the program's own, for the restart after an update.
[[nodiscard]] std::optional<int> run_window(int argc, char** argv, bool asked_by_name, MakeLocal make_local);

}  // namespace rux::native
