#include "api/http/scope_checks.hpp"

#include <algorithm>

namespace rux::http {

Result<std::vector<std::string>> require_scopes(std::span<const ApiScope> scopes) {
  if (scopes.empty()) {
    return std::unexpected(AppError::validation("scopes", "required", "scopes must list at least one scope"));
  }
  std::vector<std::string> names;
  for (const ApiScope scope : scopes) names.emplace_back(api_scope_name(scope));
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace rux::http
