// Reads one directive's sources out of a content security policy text, for tests.
#pragma once

#include <string>
#include <string_view>

namespace rux::local::testing {

// The sources of directive `name` ("script-src"), or "" when the policy lacks it.
inline std::string policy_directive(std::string_view policy, std::string_view name) {
  const std::string key = std::string(name) + " ";
  const auto start = policy.find(key);
  if (start == std::string_view::npos) return {};
  const auto end = policy.find(';', start);
  return std::string(policy.substr(start + key.size(), end == std::string_view::npos ? end : end - start - key.size()));
}

}  // namespace rux::local::testing
