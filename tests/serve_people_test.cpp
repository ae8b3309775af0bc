// People and memberships through `rux serve`: the desktop's one owner can rename
// themselves and leave a space, while the changes that need a second person or an
// e-mail worker answer that this installation doesn't support them, and the rules that
// keep an owner in charge hold.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "base/record_codec.hpp"
#include "core/store/sqlite/test_support.hpp"
#include "proto/event_envelope.hpp"
#include "proto/event_messages.hpp"
#include "proto/outbox_event.hpp"
#include "support/local_serve.hpp"

namespace {

using rux::testing::LocalServe;
namespace sqlite = rux::store::sqlite;

struct Expected {
  std::string method;
  std::string path;  // after the organisation's path
  std::string body;
  int status;
  std::string code;
  std::string message;
};

TEST(RuxServePeople, TheOwnerRenamesThemselvesAndKeepsTheOrganisationOwned) {
  sqlite::test_support::ScratchFolder folder;
  LocalServe served(folder.path());
  ASSERT_FALSE(served.key().empty());
  auto client = served.client();
  const auto headers = rux::testing::launch_key_headers(served);
  const auto [organisation_id, owner_id] = rux::testing::seeded_ids(folder);
  const std::string organisation = "/v1/organisations/" + organisation_id;
  const std::string owner = "/users/" + owner_id;

  const std::vector<Expected> refused = {
      {"PATCH", owner, R"({"role":"admin"})", 409, "last_owner",
       "the organisation must keep at least one active owner"},
      {"DELETE", owner, "", 409, "last_owner", "the organisation must keep at least one active owner"},
      {"PATCH", owner, R"({"status":"invited"})", 422, "validation_failed",
       "status can only be set to active or deactivated"},
      {"PATCH", owner, R"({"nickname":"Ada"})", 422, "invalid_body", ""},
      {"POST", "/users", R"({"email":"bo@example.com","display_name":"Bo","role":"member"})", 422, "unsupported",
       "adding people is not supported by this installation's identity provider"},
      {"DELETE", owner + "/invite", "", 409, "not_invited", "this user has already accepted their invitation"},
      {"POST", owner + "/invite", "", 422, "unsupported",
       "adding people is not supported by this installation's identity provider"},
      {"POST", owner + "/mfa-reset", "", 422, "unsupported",
       "MFA is not supported by this installation's identity provider"},
      {"POST", owner + "/password-reset", "", 422, "unsupported",
       "password reset is not supported by this installation's identity provider"},
      {"GET", "/users/nobody", "", 404, "not_found", "user not found"},
  };
  for (const Expected& e : refused) {
    auto answer = client.send(e.method, organisation + e.path, headers, e.body);
    EXPECT_EQ(answer.status, e.status) << e.method << " " << e.path << " " << e.body << ": " << answer.body;
    const auto error = boost::json::parse(answer.body).at("error");
    EXPECT_EQ(error.at("code").as_string(), e.code) << e.method << " " << e.path << " " << e.body;
    if (!e.message.empty()) {
      EXPECT_EQ(error.at("message").as_string(), e.message) << e.method << " " << e.path;
    }
  }
  auto not_settable = client.send("PATCH", organisation + owner, headers, R"({"status":"invited"})");
  EXPECT_EQ(boost::json::parse(not_settable.body).at("error").at("reason"), "status_not_settable");

  sqlite::test_support::RawConnection db(folder.database());
  const auto events_of = [&](std::string_view subject) {
    return db.integer("SELECT count(*) FROM outbox WHERE json_extract(body, '$.subject') = 'rux.events.v1." +
                      std::string(subject) + "'");
  };
  EXPECT_EQ(events_of("user.updated"), 0) << "a refused change writes nothing";

  auto renamed = client.send("PATCH", organisation + owner, headers, R"({"display_name":" Ada "})");
  ASSERT_EQ(renamed.status, 200) << renamed.body;
  EXPECT_EQ(boost::json::parse(renamed.body).at("display_name"), "Ada");
  EXPECT_EQ(events_of("user.updated"), 1);
  auto read = client.send("GET", organisation + owner, headers, "");
  ASSERT_EQ(read.status, 200) << read.body;
  EXPECT_EQ(boost::json::parse(read.body).at("display_name"), "Ada");
  EXPECT_EQ(boost::json::parse(read.body).at("role"), "owner");

  // Restating the owner's role and status changes nothing and records nothing.
  auto same = client.send("PATCH", organisation + owner, headers, R"({"role":"owner","status":"active"})");
  EXPECT_EQ(same.status, 200) << same.body;
  EXPECT_EQ(events_of("user.updated"), 1);
  EXPECT_EQ(served.stop(), 0);
}

TEST(RuxServePeople, TheOwnerChangesTheirSpaceRoleAndLeavesTheSpace) {
  sqlite::test_support::ScratchFolder folder;
  LocalServe served(folder.path());
  auto client = served.client();
  const auto headers = rux::testing::launch_key_headers(served);
  const auto [organisation_id, owner_id] = rux::testing::seeded_ids(folder);
  const std::string spaces = "/v1/organisations/" + organisation_id + "/spaces";
  auto created = client.send("POST", spaces, headers, R"({"name":"Team"})");
  ASSERT_EQ(created.status, 201) << created.body;
  const std::string member =
      spaces + "/" + std::string(boost::json::parse(created.body).at("id").as_string()) + "/members/" + owner_id;

  auto lowered = client.send("PATCH", member, headers, R"({"space_role":"editor"})");
  ASSERT_EQ(lowered.status, 200) << lowered.body;
  EXPECT_EQ(boost::json::parse(lowered.body).at("workspace_role"), "editor");
  auto extra = client.send("PATCH", member, headers, R"({"workspace_role":"admin","colour":"red"})");
  EXPECT_EQ(extra.status, 422);

  auto left = client.send("DELETE", member, headers, "");
  EXPECT_EQ(left.status, 204) << left.body;
  // Leaving needs a membership: once gone, the owner no longer holds one to leave.
  auto again = client.send("DELETE", member, headers, "");
  EXPECT_EQ(again.status, 403) << again.body;

  sqlite::test_support::RawConnection db(folder.database());
  const std::string body = db.text(
      "SELECT body FROM outbox WHERE json_extract(body, '$.subject') = 'rux.events.v1.workspace_member.removed'");
  ASSERT_FALSE(body.empty());
  auto event = rux::read_record<rux::OutboxEvent>(body);
  ASSERT_TRUE(event) << body;
  auto envelope = rux::events::EventEnvelope::decode(event->payload);
  ASSERT_TRUE(envelope);
  const auto* removed = envelope->payload.get<rux::events::WorkspaceMemberRemoved>();
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(removed->user_id, owner_id);
  EXPECT_TRUE(removed->left_themselves);
  EXPECT_EQ(db.integer("SELECT count(*) FROM outbox WHERE json_extract(body, '$.subject') = "
                       "'rux.events.v1.workspace_member.role_changed'"),
            1);
  EXPECT_EQ(served.stop(), 0);
}

}  // namespace
