#include "core/vault/kms.hpp"

#include <gtest/gtest.h>

namespace rux::vault {
namespace {

TEST(RefuseKmsKey, RefusesEveryValue) {
  for (std::string_view value : {"", "arn:aws:kms:eu-west-1:1:key/abc", "local"}) {
    auto refused = refuse_kms_key(value);
    ASSERT_FALSE(refused) << value;
    EXPECT_EQ(refused.error(), "DATA_KEY_KMS_KEY_ID is set, but this build has no KMS support");
  }
}

}  // namespace
}  // namespace rux::vault
