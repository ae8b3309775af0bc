// Whether channels can be reached at all in an organisation. A caller who may not
// reach them is answered as if the channel did not exist: 404 "channel not found".
#pragma once

#include "base/app_error.hpp"

namespace rux {

struct AppState;

// Blocking: the release gate's reads. The installation's channel switch must be on and
// conversations with people released.
[[nodiscard]] Result<void> require_channels(const AppState& state);

}  // namespace rux
