// Joining a space and adding members, through the router over the hosted test setup
// (in-memory stores; organisation o1 with its owner u1, the caller) with an identity
// back end that knows more than one person. Space s1 has no members; u2 and u3 are
// members of o1 (u3 invited), u4 is deactivated, x1 belongs to another organisation.
#include <gtest/gtest.h>

#include "api/http/testing/route_call.hpp"
#include "core/events/build_event.hpp"
#include "core/identity/testing/hosted_setup.hpp"
#include "core/store/audit_store.hpp"
#include "core/store/organisation_store.hpp"
#include "core/store/outbox_store.hpp"
#include "core/store/scim_store.hpp"
#include "core/store/user_store.hpp"
#include "core/store/workspace_store.hpp"

namespace rux::http {
namespace {

using http::testing::Called;

constexpr std::string_view kSpace = "/v1/organisations/o1/spaces/s1";

class SpaceJoinRoutes : public ::testing::Test {
 protected:
  SpaceJoinRoutes() {
    hosted_.identity->caps.members = true;
    owner_ = hosted_.add_session();
    add_user("u2", "o1", UserStatus::Active);
    add_user("u3", "o1", UserStatus::Invited);
    add_user("u4", "o1", UserStatus::Deactivated);
    OrganisationRecord other;
    other.id = "o2";
    other.slug = "two";
    other.name = "Two";
    EXPECT_TRUE(hosted_.state.stores.organisations->create_organisation(other, {}));
    add_user("x1", "o2", UserStatus::Active);
    WorkspaceRecord s;
    s.organisation_id = "o1";
    s.id = "s1";
    s.name = "Space";
    s.colour = "green";
    s.revision = 1;
    s.created_by = "u1";
    s.created_at = s.updated_at = hosted_.clock->now();
    EXPECT_TRUE(hosted_.state.stores.workspaces->create_workspace(s, {}, {}));
  }

  void add_user(const char* id, const char* org, UserStatus status) {
    UserRecord u = new_user_record(NewUser{.id = id, .organisation_id = org,
                                           .email = std::string(id) + "@example.com", .display_name = id,
                                           .role = UserRole::Member,
                                           .identity = UserIdentity{"https://issuer.example", id}},
                                   hosted_.clock->now());
    u.status = status;
    ASSERT_TRUE(hosted_.state.stores.users->create_user(u, {}));
  }

  Called post(std::string_view path, std::string body) {
    return http::testing::call_route(http::testing::borrowed(hosted_.state), "POST",
                                     std::string(kSpace) + std::string(path), std::move(body),
                                     {{"authorization", "Bearer " + owner_}});
  }

  std::size_t outbox_size() {
    auto page = hosted_.state.stores.outbox->list_unpublished_outbox(events::event_shard("o1"),
                                                                     Timestamp{4'000'000'000, 0}, std::nullopt, 1000);
    EXPECT_TRUE(page);
    return page ? page->items.size() : 0;
  }

  std::optional<WorkspaceMemberRecord> membership(std::string_view user) {
    return hosted_.state.stores.workspaces->get_member("o1", "s1", user).value();
  }

  // "<user_id> <status> <reason or role>" for each entry of a batch answer.
  static std::vector<std::string> outcomes(const Called& c) {
    std::vector<std::string> out;
    const boost::json::value answer = c.json();
    for (const auto& r : answer.at("results").as_array()) {
      const auto& o = r.as_object();
      std::string line = std::string(o.at("user_id").as_string()) + " " + std::string(o.at("status").as_string());
      if (const auto* reason = o.if_contains("reason")) line += " " + std::string(reason->as_string());
      if (const auto* member = o.if_contains("member")) {
        line += " " + std::string(member->at("workspace_role").as_string());
      }
      out.push_back(std::move(line));
    }
    return out;
  }

  rux::testing::HostedSetup hosted_;
  std::string owner_;
};

TEST_F(SpaceJoinRoutes, ABatchAnswersEachPersonAndARepeatWritesNothing) {
  const Called first =
      post("/members/batch", R"({"user_ids":["u2"," u2 ","u3","u4","x1","u1",""],"space_role":"editor"})");
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(outcomes(first), (std::vector<std::string>{"u2 added editor", "u3 added editor",
                                                       "u4 not_allowed user_not_active",
                                                       "x1 not_allowed user_not_found",
                                                       "u1 not_allowed self_join_required"}));
  EXPECT_EQ(membership("u2")->joined_via, JoinedVia::Added);
  EXPECT_EQ(membership("u2")->added_by, "u1");
  EXPECT_EQ(membership("u1"), std::nullopt);
  const std::size_t events = outbox_size();

  // Grants from two SCIM groups show on an existing member; a manual grant doesn't.
  ASSERT_TRUE(hosted_.state.stores.scim->apply_access_grant_changes(
      std::vector<AccessGrant>{{"o1", "u2", "s1", "g2", "editor"}, {"o1", "u2", "s1", "g1", "editor"},
                               {"o1", "u2", "s1", "manual", "editor"}, {"o1", "u2", "s9", "g3", "editor"}},
      {}, {}));
  const Called again = post("/members/batch", R"({"user_ids":["u3","u2"],"workspace_role":"admin"})");
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(outcomes(again), (std::vector<std::string>{"u3 already_member editor", "u2 already_member editor"}));
  const boost::json::value answer = again.json();
  EXPECT_EQ(boost::json::serialize(answer.at("results").at(1).at("member").at("group_ids")), R"(["g1","g2"])");
  EXPECT_FALSE(answer.at("results").at(0).at("member").as_object().contains("group_ids"));
  EXPECT_EQ(outbox_size(), events);
  EXPECT_EQ(membership("u2")->workspace_role, WorkspaceRole::Editor);
}

TEST_F(SpaceJoinRoutes, ABatchRefusesWhatCannotBeOneRequest) {
  std::string ids;
  for (int i = 0; i < 51; ++i) ids += (i ? ",\"p" : "\"p") + std::to_string(i) + "\"";
  struct Case {
    std::string body;
    std::uint16_t status;
    std::string error;
  };
  const Case cases[] = {
      {R"({"user_ids":[)" + ids + R"(],"workspace_role":"viewer"})", 422,
       "validation_failed: user_ids must have at most 50 entries"},
      {R"({"user_ids":[""," "],"workspace_role":"viewer"})", 422, "validation_failed: user_ids must not be empty"},
      {R"({"user_ids":["u2"],"workspace_role":"viewer","x":1})", 422, "invalid_body"},
      {R"({"user_ids":["u2"],"workspace_role":"owner"})", 422, "invalid_body"},
  };
  for (const auto& c : cases) {
    const Called got = post("/members/batch", c.body);
    EXPECT_EQ(got.status, c.status) << c.body;
    EXPECT_EQ(got.error().substr(0, c.error.size()), c.error) << got.body;
  }
  const Called too_many = post("/members/batch", cases[0].body);
  const boost::json::value answer = too_many.json();
  const auto& error = answer.at("error");
  EXPECT_EQ(error.at("field"), "user_ids");
  EXPECT_EQ(error.at("reason"), "too_many");
  EXPECT_EQ(error.at("details").at("max"), 50);

  // 60 entries, 50 of them distinct once trimmed, are accepted.
  std::string sixty;
  for (int i = 0; i < 60; ++i) sixty += (i ? ",\" p" : "\" p") + std::to_string(i % 50) + "\"";
  EXPECT_EQ(post("/members/batch", R"({"user_ids":[)" + sixty + R"(],"workspace_role":"viewer"})").status, 200);
}

TEST_F(SpaceJoinRoutes, TheMemberLimitCountsOnlyThoseAdded) {
  std::vector<WorkspaceMemberRecord> filler;
  for (int i = 0; i < 9'997; ++i) {
    filler.push_back(WorkspaceMemberRecord{.organisation_id = "o1", .workspace_id = "s1",
                                           .user_id = "f" + std::to_string(i), .workspace_role = WorkspaceRole::Viewer,
                                           .joined_via = JoinedVia::Added, .added_by = std::nullopt,
                                           .joined_at = hosted_.clock->now(), .updated_at = hosted_.clock->now(),
                                           .member_type = MemberType::User});
  }
  ASSERT_TRUE(hosted_.state.stores.workspaces->put_members(filler, {}, {}));
  ASSERT_EQ(post("/members/batch", R"({"user_ids":["u2"],"workspace_role":"viewer"})").status, 200);  // 9,998
  add_user("u5", "o1", UserStatus::Active);
  add_user("u6", "o1", UserStatus::Active);

  const Called full = post("/members/batch", R"({"user_ids":["u3","u5","u6"],"workspace_role":"viewer"})");
  EXPECT_EQ(full.status, 409);
  EXPECT_EQ(full.error(), "member_limit_reached: a space can have at most 10000 members");
  EXPECT_EQ(membership("u3"), std::nullopt);

  // Two addable people and one existing member fit.
  const Called fits = post("/members/batch", R"({"user_ids":["u5","u2","u6"],"workspace_role":"editor"})");
  ASSERT_EQ(fits.status, 200) << fits.body;
  EXPECT_EQ(outcomes(fits), (std::vector<std::string>{"u5 added editor", "u2 already_member viewer",
                                                      "u6 added editor"}));
  EXPECT_EQ(post("/members", R"({"user_id":"u3","workspace_role":"viewer"})").error(),
            "member_limit_reached: a space can have at most 10000 members");
}

TEST_F(SpaceJoinRoutes, AddingOneChecksThePersonAndNamingOneselfJoins) {
  struct Case {
    const char* body;
    std::uint16_t status;
    const char* error;  // empty: the member view
  };
  const Case cases[] = {
      {R"({"user_id":"u4","workspace_role":"viewer"})", 409, "user_not_active: a deactivated user can't be added"},
      {R"({"user_id":"x1","workspace_role":"viewer"})", 404, "not_found: user not found"},
      {R"({"user_id":"u3","space_role":"editor"})", 201, ""},  // invited people can be added
      {R"({"user_id":"u3","workspace_role":"viewer"})", 409,
       "already_member: this person is already a member of the space"},
      {R"({"user_id":"u2"})", 422, "invalid_body"},
      {R"({"user_id":"u1","workspace_role":"editor"})", 201, ""},  // a self-join
      {R"({"user_id":"u1","workspace_role":"editor"})", 409, "already_member: you are already a member of this space"},
  };
  for (const auto& c : cases) {
    const Called got = post("/members", c.body);
    EXPECT_EQ(got.status, c.status) << c.body << " " << got.body;
    if (*c.error) {
      EXPECT_EQ(got.error().substr(0, std::strlen(c.error)), c.error) << c.body;
    }
  }
  EXPECT_EQ(membership("u3")->joined_via, JoinedVia::Added);
  EXPECT_EQ(membership("u3")->workspace_role, WorkspaceRole::Editor);
  const auto self = membership("u1");
  ASSERT_TRUE(self);
  EXPECT_EQ(self->joined_via, JoinedVia::SelfJoin);
  EXPECT_EQ(self->added_by, "u1");
  EXPECT_EQ(self->workspace_role, WorkspaceRole::Editor);
}

TEST_F(SpaceJoinRoutes, ASelfJoinLeavesAnAuditEntryWithItsReason) {
  EXPECT_EQ(post("/self-join", R"({"reason":")" + std::string(501, 'r') + R"("})").error(),
            "validation_failed: reason must be at most 500 characters");
  EXPECT_EQ(post("/self-join", R"({"reason":"a\u0007b"})").error(),
            "validation_failed: reason must not contain control characters");
  EXPECT_EQ(post("/self-join", R"({"role":"admin"})").status, 422);
  EXPECT_EQ(membership("u1"), std::nullopt);

  const Called joined = post("/self-join", R"({"workspace_role":"admin","reason":"  checking files  "})");
  ASSERT_EQ(joined.status, 201) << joined.body;
  EXPECT_EQ(joined.json().at("joined_via"), "self_join");
  EXPECT_EQ(joined.json().at("space_role"), "admin");
  EXPECT_EQ(joined.json().at("added_by"), "u1");

  const auto audit = hosted_.state.stores.audit->list_principal_audit("o1", "u1", 10).value();
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0].target_type, "user");
  EXPECT_EQ(audit[0].target_id, "u1");
  EXPECT_EQ(audit[0].workspace_id, "s1");
  EXPECT_EQ(audit[0].retention.secs, 365u * 86'400);  // billing is off: the service's default
  EXPECT_EQ(post("/self-join", "{}").error(), "already_member: you are already a member of this space");
}

TEST_F(SpaceJoinRoutes, WithoutPeopleSupportAddingIsUnsupportedEvenForOneself) {
  hosted_.identity->caps.members = false;
  for (const auto& [path, body] : {std::pair{"/members", R"({"user_id":"u2","workspace_role":"viewer"})"},
                                   std::pair{"/members", R"({"user_id":"u1","workspace_role":"viewer"})"},
                                   std::pair{"/members/batch", R"({"user_ids":["u2"],"workspace_role":"viewer"})"}}) {
    const Called got = post(path, body);
    EXPECT_EQ(got.status, 422) << path;
    EXPECT_EQ(got.error(), "unsupported: adding people is not supported by this installation's identity provider");
  }
  EXPECT_EQ(outbox_size(), 0u);
  EXPECT_EQ(post("/self-join", "{}").status, 201);  // joining oneself needs no people support
}

}  // namespace
}  // namespace rux::http
