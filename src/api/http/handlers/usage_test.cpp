// The usage routes through the router over the hosted test setup (organisation o1 with
// its owner u1, billing on): who may read the organisation's reports, and a seeded
// breakdown answered largest first.
#include <gtest/gtest.h>

#include "api/http/testing/route_call.hpp"
#include "core/billing/usage_records.hpp"
#include "core/identity/testing/hosted_setup.hpp"
#include "base/time_text.hpp"
#include "core/store/billing_store.hpp"
#include "core/store/session_store.hpp"
#include "core/store/user_store.hpp"

namespace rux::http {
namespace {

using http::testing::Called;

class UsageRoutes : public ::testing::Test {
 protected:
  UsageRoutes() {
    owner_ = hosted_.add_session();
    hosted_.settings().billing_enabled = true;
  }
  Called call(std::string_view target, const std::string& token) {
    return http::testing::call_route(http::testing::borrowed(hosted_.state), "GET", target, std::nullopt,
                                     {{"authorization", "Bearer " + token}});
  }
  rux::testing::HostedSetup hosted_;
  std::string owner_;
};

TEST_F(UsageRoutes, OnlyOwnersAndAdminsReadTheOrganisationsReports) {
  const std::string member = hosted_.member_session();
  for (const char* report : {"summary", "timeseries", "breakdown?by=person"}) {
    const std::string target = std::string("/v1/organisations/o1/usage/") + report;
    const Called refused = call(target, member);
    EXPECT_EQ(refused.status, 403) << target;
    EXPECT_EQ(refused.error(), "forbidden: this requires the admin or owner role") << target;
    EXPECT_EQ(call(target, owner_).status, 200) << target;
    EXPECT_EQ(call(std::string("/v1/organisations/o9/usage/") + report, owner_).status, 404) << target;
  }
  // Every member sees their own usage.
  const Called mine = call("/v1/me/usage", member);
  ASSERT_EQ(mine.status, 200) << mine.body;
  EXPECT_EQ(mine.json().at("allowance_enforced"), true);
  EXPECT_EQ(mine.json().at("paused"), false);
}

TEST_F(UsageRoutes, TheBreakdownAnswersLargestFirstWithLabels) {
  const auto day = format_rfc3339(hosted_.clock->now()).substr(0, 10);
  for (const auto& [key, ucr] : std::vector<std::pair<std::string, std::int64_t>>{
           {"user:u1", 1'234'567}, {"user:gone", 9'000'000}}) {
    ASSERT_TRUE(hosted_.state.stores.billing->put_usage_breakdown(
        "o1", billing::UsageBreakdownEntry{"principal", key, day, 2, 30, 40, ucr, 77}));
  }
  const Called got = call("/v1/organisations/o1/usage/breakdown?by=person", owner_);
  ASSERT_EQ(got.status, 200) << got.body;
  const auto rows = got.json().at("rows").as_array();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].at("label"), "gone");
  EXPECT_EQ(rows[0].at("credits").to_number<double>(), 9.0);
  EXPECT_EQ(rows[1].at("key"), "user:u1");
  EXPECT_EQ(rows[1].at("credits").to_number<double>(), 1.23);
  EXPECT_EQ(rows[1].at("cost_usd_micros"), 77);
  EXPECT_EQ(rows[1].at("eu"), false);
  EXPECT_EQ(got.json().at("by"), "person");
}

}  // namespace
}  // namespace rux::http
