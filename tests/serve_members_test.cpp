// Space members through `rux serve`: the desktop's identity back end knows one person,
// so adding people is unsupported, while the owner can join a space they are not in;
// the join's audit entry lands in the database beside the membership.
#include <string>

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "core/store/sqlite/test_support.hpp"
#include "support/local_serve.hpp"

namespace {

using rux::testing::LocalServe;
namespace sqlite = rux::store::sqlite;

TEST(RuxServeMembers, AddingIsUnsupportedAndTheOwnerJoinsASpaceWithAnAuditEntry) {
  sqlite::test_support::ScratchFolder folder;
  LocalServe served(folder.path());
  ASSERT_FALSE(served.key().empty());
  auto client = served.client();
  const auto headers = rux::testing::launch_key_headers(served);

  const auto [organisation_id, owner_id] = rux::testing::seeded_ids(folder);
  ASSERT_FALSE(organisation_id.empty());
  const std::string spaces = "/v1/organisations/" + organisation_id + "/spaces";

  auto created = client.send("POST", spaces, headers, R"({"name":"Outside","add_creator":false})");
  ASSERT_EQ(created.status, 201) << created.body;
  const std::string space = spaces + "/" + std::string(boost::json::parse(created.body).at("id").as_string());

  // Naming oneself is refused too: the check comes before the self-join.
  const std::vector<std::pair<std::string, std::string>> adds = {
      {"/members", R"({"user_id":"someone","workspace_role":"viewer"})"},
      {"/members", R"({"user_id":")" + owner_id + R"(","workspace_role":"viewer"})"},
      {"/members/batch", R"({"user_ids":["someone"],"workspace_role":"viewer"})"},
      {"/members/batch", R"({"user_ids":[")" + owner_id + R"("],"workspace_role":"viewer"})"}};
  for (const auto& [path, body] : adds) {
    auto refused = client.send("POST", space + path, headers, body);
    EXPECT_EQ(refused.status, 422) << path << " " << body;
    const auto error = boost::json::parse(refused.body).at("error");
    EXPECT_EQ(error.at("code"), "unsupported");
    EXPECT_EQ(error.at("message"), "adding people is not supported by this installation's identity provider");
  }

  auto too_long = client.send("POST", space + "/self-join", headers, R"({"reason":")" + std::string(501, 'r') + "\"}");
  EXPECT_EQ(too_long.status, 422);
  EXPECT_EQ(boost::json::parse(too_long.body).at("error").at("reason"), "too_long");

  auto joined = client.send("POST", space + "/self-join", headers, "{}");
  ASSERT_EQ(joined.status, 201) << joined.body;
  const auto member = boost::json::parse(joined.body);
  EXPECT_EQ(member.at("joined_via"), "self_join");
  EXPECT_EQ(member.at("workspace_role"), "viewer");

  sqlite::test_support::RawConnection db(folder.database());
  EXPECT_EQ(db.integer("SELECT count(*) FROM audit"), 1);
  EXPECT_EQ(db.text("SELECT json_extract(body, '$.target_type') FROM audit"), "user");

  auto again = client.send("POST", space + "/self-join", headers, "{}");
  EXPECT_EQ(again.status, 409);
  const auto error = boost::json::parse(again.body).at("error");
  EXPECT_EQ(error.at("code"), "already_member");
  EXPECT_EQ(error.at("message"), "you are already a member of this space");
  EXPECT_EQ(served.stop(), 0);
}

}  // namespace
