#include "core/billing/credit_grant_view.hpp"

#include <gtest/gtest.h>

#include "base/record_codec_impl.hpp"

namespace rux::billing {
namespace {

CreditGrantRecord grant(std::int64_t ucr, std::string source) {
  CreditGrantRecord g;
  g.organisation_id = "o1";
  g.id = "g1";
  g.source = std::move(source);
  g.credits_ucr = ucr;
  g.starts_at = Timestamp{1'800'000'000, 0};
  g.ends_at = Timestamp{1'800'086'400, 0};
  g.created_at = Timestamp{1'799'999'000, 0};
  g.revoked_by = "admin-2";
  return g;
}

TEST(CreditGrantView, CreditsAndSource) {
  const std::vector<std::pair<std::int64_t, std::int64_t>> credits{
      {2'500'000, 2}, {999'999, 0}, {-2'500'000, -2}, {7'000'000, 7}};
  for (const auto& [ucr, whole] : credits) EXPECT_EQ(credit_grant_view(grant(ucr, "admin")).credits, whole) << ucr;
  for (const char* source : {"Signup_code", "signup_code ", "", "admin"})
    EXPECT_EQ(credit_grant_view(grant(0, source)).source, CreditGrantSource::Admin) << source;
  EXPECT_EQ(credit_grant_view(grant(0, "signup_code")).source, CreditGrantSource::SignupCode);
}

TEST(CreditGrantView, EveryKeyInByteOrderWithNulls) {
  EXPECT_EQ(write_record_sorted(credit_grant_view(grant(3'000'000, "admin"))),
            R"({"created_at":"2027-01-15T07:43:20Z","created_by":null,"credits":3,"ends_at":"2027-01-16T08:00:00Z",)"
            R"("id":"g1","note":null,"revoked_at":null,"source":"admin","source_id":null,)"
            R"("starts_at":"2027-01-15T08:00:00Z"})");
}

}  // namespace
}  // namespace rux::billing
