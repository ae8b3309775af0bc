// The window shell over a probe page instead of the front end, for the window test: the
// page checks from inside what it may and may not do. No stores are opened.
#include <expected>
#include <memory>
#include <string>

#include "local/bridge.hpp"
#include "local/credential_store.hpp"
#include "local/local_mode.hpp"
#include "window_main.hpp"

int main(int argc, char** argv) {
  auto status = rux::native::run_window(argc, argv, true, [] {
    return rux::local::make_local("/nonexistent/rux-window-probe", std::make_shared<rux::local::MemoryStorage>(),
                                  [](auto) -> std::expected<std::shared_ptr<rux::local::LocalMode>, std::string> {
                                    return std::unexpected(std::string("the probe opens no stores"));
                                  });
  });
  return status.value_or(1);
}
