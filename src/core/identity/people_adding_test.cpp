#include "core/identity/people_adding.hpp"

#include <gtest/gtest.h>

namespace rux {
namespace {

TEST(RequirePeopleAdding, RefusesWhenTheBackEndCannot) {
  EXPECT_TRUE(require_people_adding(true));
  EXPECT_EQ(require_people_adding(false).error(),
            AppError::make(422, "unsupported", "adding people is not supported by this installation's identity provider"));
}

}  // namespace
}  // namespace rux
