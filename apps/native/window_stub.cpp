// The window of a build without GTK and WebKit: there is none.
#include <cstdio>

#include "window_main.hpp"

namespace rux::native {

std::optional<int> run_window(int, char**, bool asked_by_name, OpenStores) {
  if (!asked_by_name) return std::nullopt;
  std::fputs("rux: this build has no desktop window\n", stderr);
  return 1;
}

}  // namespace rux::native
