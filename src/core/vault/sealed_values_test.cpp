#include "core/vault/sealed_values.hpp"

#include <gtest/gtest.h>

#include "base/random.hpp"
#include "base/record_codec.hpp"
#include "core/vault/sealer.hpp"

namespace rux::vault {
namespace {

Sealer sealer_of(char fill) { return *Sealer::from_bytes(std::string(32, fill), std::make_shared<SeededRandom>(7)); }

constexpr std::string_view kToken =
    R"({"claims":{"organisation_id":"o1","workspace_id":"s1","app_id":"a1","instance_id":"i1",)"
    R"("owner":{"type":"Workspace"},"principal_type":"user","principal_id":"u1","api_key_id":null,"access":"read"},)"
    R"("expires_at":1714559400})";

TEST(SealedValues, AppTokenOpensOnlyUnderItsOwnLabelAndKey) {
  const Sealer sealer = sealer_of('\x01');
  const auto sealed = seal_secret(sealer, kToken, kAppTokenLabel);
  ASSERT_TRUE(sealed);
  const auto token = open_app_token(sealer, *sealed);
  ASSERT_TRUE(token);
  EXPECT_EQ(token->claims.instance_id, "i1");
  EXPECT_EQ(token->expires_at, 1714559400);

  EXPECT_FALSE(open_app_token(sealer_of('\x02'), *sealed)) << "another installation key";
  const auto as_grant = seal_secret(sealer, kToken, kShareGrantLabel);
  ASSERT_TRUE(as_grant);
  EXPECT_FALSE(open_app_token(sealer, *as_grant)) << "sealed for another purpose";
  const auto not_a_token = seal_secret(sealer, R"({"claims":{}})", kAppTokenLabel);
  ASSERT_TRUE(not_a_token);
  EXPECT_FALSE(open_app_token(sealer, *not_a_token)) << "opens but does not read";
  EXPECT_FALSE(open_app_token(sealer, "not base64url!"));
}

TEST(SealedValues, GrantRoundTripAndPurpose) {
  const Sealer sealer = sealer_of('\x03');
  const Grant grant = issue_grant("link-1", 1'000);
  const auto sealed = seal_grant(sealer, grant);
  ASSERT_TRUE(sealed);
  EXPECT_EQ(open_grant(sealer, *sealed), grant);
  EXPECT_EQ(open_app_token(sealer, *sealed), std::nullopt);
  const auto plain = open_sealed(sealer, *sealed, kShareGrantLabel);
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, R"({"l":"link-1","e":4600})");
}

}  // namespace
}  // namespace rux::vault
