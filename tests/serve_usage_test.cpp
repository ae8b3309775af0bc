// The usage routes through `rux serve`: the desktop's Local organisation has billing off
// and no usage aggregates, so every report answers the Free plan's figures with zeros.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "api/http/testing/http_client.hpp"
#include "core/store/sqlite/test_support.hpp"
#include "support/local_serve.hpp"

namespace {

using rux::testing::LocalServe;
using rux::testing::owner_session;
namespace sqlite = rux::store::sqlite;

TEST(RuxServeUsage, TheLocalOrganisationsReportsAnswerZerosAndRefuseBadQueries) {
  sqlite::test_support::ScratchFolder folder;
  LocalServe served(folder.path());
  const std::string organisation_id = owner_session(folder).owner.organisation_id;
  ASSERT_FALSE(organisation_id.empty());
  auto client = served.client();
  const auto get = [&](const std::string& target) {
    return client.send("GET", target, {{"authorization", "Bearer " + served.key()}});
  };
  const std::string usage = "/v1/organisations/" + organisation_id + "/usage";

  auto summary = get(usage + "/summary");
  ASSERT_EQ(summary.status, 200) << summary.body;
  const boost::json::object s = boost::json::parse(summary.body).as_object();
  EXPECT_EQ(s.at("enforced"), false);
  EXPECT_EQ(s.at("allowance_credits").to_number<double>(), 500.0);
  EXPECT_EQ(s.at("requests").to_number<std::int64_t>(), 0);
  EXPECT_EQ(s.at("used_credits").to_number<double>(), 0.0);
  EXPECT_TRUE(s.at("bonus_ends_at").is_null());
  EXPECT_TRUE(s.at("period").as_object().contains("start"));

  for (const std::string& target : {usage + "/summary?period=Previous", usage + "/summary?period=current&period=current",
                                   usage + "/breakdown", usage + "/breakdown?by=space",
                                   usage + "/timeseries?group_by=space"}) {
    auto refused = get(target);
    EXPECT_EQ(refused.status, 400) << target;
    EXPECT_NE(refused.body.find("\"invalid_query\""), std::string::npos) << target << " " << refused.body;
  }

  auto breakdown = get(usage + "/breakdown?by=model&period=previous");
  ASSERT_EQ(breakdown.status, 200) << breakdown.body;
  const boost::json::object b = boost::json::parse(breakdown.body).as_object();
  EXPECT_EQ(b.at("by"), "model");
  EXPECT_EQ(b.at("rows"), boost::json::array{});

  auto series = get(usage + "/timeseries?group_by=person");
  ASSERT_EQ(series.status, 200) << series.body;
  const boost::json::object t = boost::json::parse(series.body).as_object();
  EXPECT_GE(t.at("days").as_array().size(), 28u);
  EXPECT_EQ(t.at("series"), boost::json::array{});

  auto mine = get("/v1/me/usage");
  ASSERT_EQ(mine.status, 200) << mine.body;
  const boost::json::object m = boost::json::parse(mine.body).as_object();
  EXPECT_EQ(m.at("allowance_enforced"), false);
  EXPECT_EQ(m.at("paused"), false);
  EXPECT_EQ(m.at("allowance_scope"), "organisation");
  EXPECT_EQ(m.at("allowance_credits").to_number<double>(), 500.0);
  EXPECT_EQ(m.at("used_credits").to_number<double>(), 0.0);

  EXPECT_EQ(get("/v1/organisations/another-org/usage/summary").status, 404);
  EXPECT_EQ(client.send("GET", "/v1/me/usage").status, 401);
  EXPECT_EQ(served.stop(), 0);
}

}  // namespace
