#include "core/store/store_error.hpp"

#include <gtest/gtest.h>

#include "base/app_error.hpp"

namespace rux::store {
namespace {

TEST(StoreError, TextForms) {
  EXPECT_EQ(StoreError::conflict("organisation slug").text(), "organisation slug already exists");
  EXPECT_EQ(StoreError::conflict("user email").chain_text(), "user email already exists");

  const StoreError wrapped = StoreError::backend("database is locked").context("running DELETE").context("purging");
  EXPECT_EQ(wrapped.text(), "purging");
  EXPECT_EQ(wrapped.chain_text(), "purging: running DELETE: database is locked");
  EXPECT_EQ(wrapped.causes().size(), 3u);
}

TEST(StoreError, ContextKeepsTransienceAndConflicts) {
  EXPECT_TRUE(StoreError::transient("database is locked").context("reading a session").is_transient());
  EXPECT_FALSE(StoreError::backend("disk I/O error").context("reading a session").is_transient());

  // A conflict stays a conflict when wrapped, so the edge still answers 409.
  const StoreError conflict = StoreError::conflict("space name").context("creating a space");
  EXPECT_TRUE(conflict.is_conflict());
  EXPECT_EQ(conflict.conflict_name(), "space name");
}

TEST(StoreError, MapsToAppError) {
  struct Case {
    StoreError error;
    std::uint16_t status;
    std::string code;
    std::string message;
    bool unavailable;
  };
  const Case cases[] = {
      {StoreError::conflict("user email"), 409, "conflict", "user email already exists", false},
      {StoreError::transient("database is locked").context("reading a session"), 503, "unavailable",
       "the service is briefly unavailable, try again shortly", true},
      {StoreError::backend("disk I/O error at /home/someone/rux.sqlite3"), 500, "internal",
       "an internal error occurred", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error.chain_text());
    EXPECT_EQ(store_error_is_unavailable(c.error), c.unavailable);
    const AppError mapped = store_error_to_app_error(c.error);
    EXPECT_EQ(mapped.status, c.status);
    EXPECT_EQ(mapped.code, c.code);
    EXPECT_EQ(mapped.message, c.message);
    EXPECT_FALSE(mapped.field || mapped.reason || mapped.details);
  }
}

}  // namespace
}  // namespace rux::store
