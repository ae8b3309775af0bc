// The people routes through `rux serve` in the Local organisation, where conversations
// with people stay closed: every people route answers 404 "conversation people not
// found", while the owner's own chat list keeps working.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "core/store/sqlite/test_support.hpp"
#include "support/local_serve.hpp"

namespace {

using rux::testing::LocalServe;
namespace sqlite = rux::store::sqlite;

TEST(RuxServeConversationPeople, PeopleRoutesAreClosedAndTheOwnersChatsStillList) {
  sqlite::test_support::ScratchFolder folder;
  LocalServe served(folder.path());
  ASSERT_FALSE(served.key().empty());
  auto client = served.client();
  const std::vector<std::pair<std::string, std::string>> headers = {
      {"authorization", "Bearer " + served.key()}, {"content-type", "application/json"}};
  const std::string organisation =
      "/v1/organisations/" +
      sqlite::test_support::RawConnection(folder.database()).text("SELECT id FROM organisations LIMIT 1");

  auto space_created = client.send("POST", organisation + "/spaces", headers, R"({"name":"Home"})");
  ASSERT_EQ(space_created.status, 201) << space_created.body;
  const std::string space =
      organisation + "/spaces/" + std::string(boost::json::parse(space_created.body).at("id").as_string());
  auto started = client.send("POST", space + "/conversations", headers, "");
  ASSERT_EQ(started.status, 201) << started.body;
  const std::string conversation_id(boost::json::parse(started.body).at("id").as_string());
  const std::string conversation = space + "/conversations/" + conversation_id;

  const std::vector<std::pair<std::string, std::string>> closed = {
      {"POST", conversation + "/participants"},
      {"GET", conversation + "/participants"},
      {"POST", conversation + "/participants/preview"},
      {"POST", conversation + "/participants/new-conversation"},
      {"DELETE", conversation + "/participants/agent:rux"},
      {"POST", conversation + "/archive"},
      {"GET", organisation + "/me/profile"},
      {"GET", space + "/agents/rux"},
      {"GET", space + "/conversation-settings"},
      {"GET", organisation + "/me/conversations?peer=agent:rux"},
      {"GET", space + "/conversations?view=groups"},
  };
  for (const auto& [method, target] : closed) {
    auto answer = client.send(method, target, headers, method == "POST" ? R"({"participants":["agent:rux"]})" : "");
    EXPECT_EQ(answer.status, 404) << method << " " << target << " " << answer.body;
    if (answer.status == 404) {
      EXPECT_EQ(boost::json::parse(answer.body).at("error").at("message"), "conversation people not found") << target;
    }
  }

  auto listed = client.send("GET", space + "/conversations", headers, "");
  ASSERT_EQ(listed.status, 200) << listed.body;
  const auto items = boost::json::parse(listed.body).at("items").as_array();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].at("id").as_string(), conversation_id);
  EXPECT_EQ(served.stop(), 0);
}

}  // namespace
