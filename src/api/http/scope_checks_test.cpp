#include "api/http/scope_checks.hpp"

#include <gtest/gtest.h>

namespace rux::http {
namespace {

TEST(RequireScopes, SortedOnceOrRefusedWhenEmpty) {
  const ApiScope given[] = {ApiScope::FilesWrite, ApiScope::FilesRead, ApiScope::FilesWrite, ApiScope::ChannelsRead};
  EXPECT_EQ(require_scopes(given).value(), (std::vector<std::string>{"channels:read", "files:read", "files:write"}));
  const AppError empty = require_scopes({}).error();
  EXPECT_EQ(empty.text(), "validation_failed: scopes must list at least one scope");
  EXPECT_EQ(empty.field, "scopes");
  EXPECT_EQ(empty.reason, "required");
}

}  // namespace
}  // namespace rux::http
