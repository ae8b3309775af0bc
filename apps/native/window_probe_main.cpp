// The window shell over a probe page instead of the front end, for the window test: the
// page checks from inside what it may and may not do. No stores are opened.
#include <expected>
#include <string>

#include "window_main.hpp"

int main(int argc, char** argv) {
  auto status = rux::native::run_window(argc, argv, true, [](rux::AppState&) { return std::expected<void, std::string>{}; });
  return status.value_or(1);
}
