// A window module built for another version of the program: the program must refuse it
// before calling anything else in it.
#include <cstdlib>

#include "../window_module.hpp"

extern "C" __attribute__((visibility("default"))) uint32_t rux_window_abi_version(void) {
  return RUX_WINDOW_ABI_VERSION + 1;
}

extern "C" __attribute__((visibility("default"))) int rux_window_run(const RuxWindowHost*) { std::abort(); }
