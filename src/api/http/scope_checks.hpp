// The scopes of a new or changed API key, as the key routes store them.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "api/http/key_scope.hpp"
#include "base/app_error.hpp"

namespace rux::http {

// The scopes' names ("files:read", ...) sorted, each once; an empty list is 422
// `validation_failed` (field `scopes`, reason `required`).
[[nodiscard]] Result<std::vector<std::string>> require_scopes(std::span<const ApiScope> scopes);

}  // namespace rux::http
