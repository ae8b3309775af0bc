#include "base/app_error.hpp"

#include <cstdlib>

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace rux {
namespace {

TEST(AppError, ConstructorsFixStatusCodeAndMessage) {
  struct Case {
    AppError error;
    std::uint16_t status;
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {AppError::make(409, "conflict", "user email already exists"), 409, "conflict", "user email already exists"},
      {AppError::validation("name", "too_long", "name is too long"), 422, "validation_failed", "name is too long"},
      {AppError::internal(), 500, "internal", "an internal error occurred"},
      {AppError::not_found("conversation"), 404, "not_found", "conversation not found"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.status, c.status);
    EXPECT_EQ(c.error.code, c.code);
    EXPECT_EQ(c.error.message, c.message);
  }
  const auto v = AppError::validation("name", "too_long", "m");
  EXPECT_EQ(v.field, "name");
  EXPECT_EQ(v.reason, "too_long");
  EXPECT_FALSE(AppError::internal().field.has_value());
}

TEST(AppError, TextIsCodeThenMessage) {
  EXPECT_EQ(AppError::make(403, "forbidden", "only people mount drives").text(),
            "forbidden: only people mount drives");
}

TEST(AppError, EnvVarOptSkipsUnsetAndInvalidUtf8) {
  ::setenv("RUX_TEST_ENV_OK", "", 1);
  ::setenv("RUX_TEST_ENV_BAD", "\xff\xfe", 1);
  ::unsetenv("RUX_TEST_ENV_UNSET");
  EXPECT_EQ(env_var_opt("RUX_TEST_ENV_OK"), std::optional<std::string>(""));
  EXPECT_EQ(env_var_opt("RUX_TEST_ENV_BAD"), std::nullopt);
  EXPECT_EQ(env_var_opt("RUX_TEST_ENV_UNSET"), std::nullopt);
}

}  // namespace
}  // namespace rux
