#include "records/user_record.hpp"
#include <gtest/gtest.h>
namespace rux { namespace {
TEST(UserRecord, Smoke) { auto r = read_record<UserRecord>("{}"); ASSERT_FALSE(r); EXPECT_EQ(r.error().message, "missing field `id` at line 1 column 2"); }
}}
