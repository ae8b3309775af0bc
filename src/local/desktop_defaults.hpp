// The desktop's built-in configuration: the service configuration the Local
// organisation runs with, its sandbox sizes and environments, and the check that the
// shipped values hold together. A failed check is a defect of the build: the start-up
// aborts the process with the check's text.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/service_config.hpp"

namespace rux::local {

// `s`, `m` and `l`, all enabled.
[[nodiscard]] std::map<std::string, SandboxSize, std::less<>> default_sandbox_sizes();
// shell, python, node, duckdb, r and dev, in that order, none with an image.
[[nodiscard]] std::vector<SandboxEnvironment> default_sandbox_environments();

// The first failed rule of the built-in defaults, as the text the process aborts with:
// "the default sizes are priced" (each size a valid size name with a CPU share and
// memory) or "the default environments are valid" (names of lower-case letters, digits
// and '-' starting with a letter, none twice, sound run rules, provided and probe
// environments declared).
[[nodiscard]] std::optional<std::string> check_sandbox_defaults(const ServiceConfig& config);

// The Local organisation's configuration. Aborts the process when the built-in defaults
// fail their check.
[[nodiscard]] ServiceConfig desktop_service_config();

}  // namespace rux::local
