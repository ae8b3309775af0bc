// TurnFailure: how a turn that cannot finish ends, with a stable code and an English
// message; and the failures of a stopped run and of a failed model call.
#pragma once

#include <string>

#include "core/agent/model/model_error.hpp"

namespace rux {

struct TurnFailure {
  std::string code;
  std::string message;

  friend bool operator==(const TurnFailure&, const TurnFailure&) = default;
};

// "The run was stopped.", code `cancelled`.
[[nodiscard]] TurnFailure run_stopped_error();

// The code of `map_provider_error` (a detailed error's inner code) and the error's text.
// The provider's words in that text were redacted when the error was built, so nothing
// is redacted twice.
[[nodiscard]] TurnFailure model_error_to_turn_error(const ModelError& error);

}  // namespace rux
