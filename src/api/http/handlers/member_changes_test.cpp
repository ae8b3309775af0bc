// Changing and ending memberships through the router over the hosted test setup
// (in-memory stores). In organisation o1 (owner u1), space s1 has the space admin ua,
// the editor ue and the viewer uv, all organisation members; ue also edits s2. ue made
// a live link in s1 and one in s2, ua one in s1.
#include <gtest/gtest.h>

#include "api/http/testing/route_call.hpp"
#include "core/events/build_event.hpp"
#include "core/identity/testing/hosted_setup.hpp"
#include "core/store/outbox_store.hpp"
#include "core/store/scim_store.hpp"
#include "core/store/session_store.hpp"
#include "core/store/sharing_store.hpp"
#include "core/store/user_store.hpp"
#include "core/store/workspace_store.hpp"
#include "proto/event_envelope.hpp"
#include "proto/event_messages.hpp"
#include "records/scim_records.hpp"
#include "records/share_link_records.hpp"

namespace rux::http {
namespace {

using http::testing::Called;

class MemberChangeRoutes : public ::testing::Test {
 protected:
  MemberChangeRoutes() {
    for (const char* id : {"ua", "ue", "uv"}) {
      UserRecord u = new_user_record(NewUser{.id = id, .organisation_id = "o1",
                                             .email = std::string(id) + "@example.com", .display_name = id,
                                             .role = UserRole::Member, .identity = std::nullopt},
                                     hosted_.clock->now());
      u.status = UserStatus::Active;
      EXPECT_TRUE(hosted_.state.stores.users->create_user(u, {}));
      tokens_[id] = session_of(id);
    }
    tokens_["u1"] = hosted_.add_session();
    space("s1", {{"ua", WorkspaceRole::Admin}, {"ue", WorkspaceRole::Editor}, {"uv", WorkspaceRole::Viewer}});
    space("s2", {{"ue", WorkspaceRole::Editor}});
    link("l1", "s1", "ue");
    link("l2", "s2", "ue");
    link("l3", "s1", "ua");
  }

  void space(const char* id, std::vector<std::pair<const char*, WorkspaceRole>> members) {
    WorkspaceRecord s;
    s.organisation_id = "o1";
    s.id = id;
    s.name = id;
    s.colour = "green";
    s.revision = 1;
    s.created_by = "u1";
    s.created_at = s.updated_at = hosted_.clock->now();
    std::vector<WorkspaceMemberRecord> records;
    for (const auto& [user, role] : members) {
      records.push_back(WorkspaceMemberRecord{.organisation_id = "o1", .workspace_id = id, .user_id = user,
                                              .workspace_role = role, .joined_via = JoinedVia::Added,
                                              .added_by = "u1", .joined_at = s.created_at,
                                              .updated_at = s.created_at, .member_type = MemberType::User});
    }
    EXPECT_TRUE(hosted_.state.stores.workspaces->create_workspace(s, records, {}));
  }

  void link(const char* id, const char* space_id, const char* maker) {
    ShareLinkRecord l{.id = id, .organisation_id = "o1", .workspace_id = space_id,
                      .token_key = std::string(64, id[1]), .created_by = maker,
                      .created_at = hosted_.clock->now(), .revoked_at = std::nullopt, .revoked_reason = std::nullopt};
    EXPECT_TRUE(hosted_.state.stores.sharing->create_share_link(l, {}));
  }

  std::optional<std::string> stopped(const char* space_id, const char* id) {
    auto l = hosted_.state.stores.sharing->get_share_link("o1", space_id, id).value().value();
    if (!l.revoked_at) return std::nullopt;
    return l.revoked_reason.value_or("");
  }

  std::string session_of(const char* id) {
    MintedSession minted = mint_local_owner_session(hosted_.random, hosted_.clock->now(), id, "o1");
    EXPECT_TRUE(hosted_.state.stores.sessions->create_session(minted.record));
    return minted.token;
  }

  Called call(std::string_view method, std::string_view member, const char* as,
              std::optional<std::string> body = std::nullopt, const char* space_id = "s1") {
    return http::testing::call_route(http::testing::borrowed(hosted_.state), method,
                                     "/v1/organisations/o1/spaces/" + std::string(space_id) + "/members/" +
                                         std::string(member),
                                     std::move(body), {{"authorization", "Bearer " + tokens_.at(as)}});
  }

  std::vector<events::EventEnvelope> events() {
    auto page = hosted_.state.stores.outbox->list_unpublished_outbox(events::event_shard("o1"),
                                                                     Timestamp{4'000'000'000, 0}, std::nullopt, 1000);
    std::vector<events::EventEnvelope> out;
    for (const auto& e : page.value().items) out.push_back(events::EventEnvelope::decode(e.payload).value());
    return out;
  }

  std::optional<WorkspaceRole> role_of(const char* user, const char* space_id = "s1") {
    auto m = hosted_.state.stores.workspaces->get_member("o1", space_id, user).value();
    return m ? std::optional(m->workspace_role) : std::nullopt;
  }

  void group_grant(const char* user, const char* role) {
    const AccessGrant grant{.organisation_id = "o1", .user_id = user, .target = "s1", .source = "g1", .role = role};
    ASSERT_TRUE(hosted_.state.stores.scim->apply_access_grant_changes(std::span(&grant, 1), {}, {}));
  }
  void scim_on() {
    ScimSettingsRecord settings = default_scim_settings("o1", hosted_.clock->now());
    settings.enabled = true;
    ASSERT_TRUE(hosted_.state.stores.scim->put_scim_settings(settings, {}));
  }

  rux::testing::HostedSetup hosted_;
  std::map<std::string, std::string> tokens_;
};

TEST_F(MemberChangeRoutes, ALoweredEditorLosesTheirLinksInThatSpaceOnly) {
  const Called changed = call("PATCH", "ue", "ua", R"({"workspace_role":"viewer"})");
  ASSERT_EQ(changed.status, 200) << changed.body;
  EXPECT_EQ(changed.json().at("workspace_role"), "viewer");
  const auto written = events();
  ASSERT_EQ(written.size(), 2u) << "the role change and the link it stopped";
  const auto* role = written[0].payload.get<events::WorkspaceMemberRoleChanged>();
  ASSERT_NE(role, nullptr);
  EXPECT_EQ(role->user_id, "ue");
  EXPECT_EQ(role->from_role, "editor");
  EXPECT_EQ(role->to_role, "viewer");
  EXPECT_EQ(written[0].workspace_id, "s1");
  EXPECT_NE(written[1].payload.get<events::ShareLinkRevoked>(), nullptr);

  EXPECT_EQ(stopped("s1", "l1"), "creator_lost_access");
  EXPECT_EQ(stopped("s2", "l2"), std::nullopt) << "another space";
  EXPECT_EQ(stopped("s1", "l3"), std::nullopt) << "another maker";

  // Raised again, the stopped link stays stopped and nothing else is touched.
  ASSERT_EQ(call("PATCH", "ue", "ua", R"({"workspace_role":"admin"})").status, 200);
  EXPECT_EQ(stopped("s1", "l1"), "creator_lost_access");
  EXPECT_EQ(events().size(), 3u);
}

TEST_F(MemberChangeRoutes, WhoMayChangeARole) {
  struct Case {
    const char* as;
    const char* member;
    const char* body;
    int status;
    std::optional<WorkspaceRole> after;  // ue's or uv's role afterwards
  };
  const std::vector<Case> cases = {
      {"ue", "ue", R"({"workspace_role":"admin"})", 403, WorkspaceRole::Editor},   // raising oneself
      {"uv", "ue", R"({"workspace_role":"editor"})", 403, WorkspaceRole::Editor},  // restating someone else's
      {"uv", "uv", R"({"space_role":"viewer"})", 200, WorkspaceRole::Viewer},      // restating one's own
      {"ue", "ue", R"({"workspace_role":"viewer"})", 200, WorkspaceRole::Viewer},  // lowering one's own
      {"u1", "uv", R"({"workspace_role":"editor"})", 200, WorkspaceRole::Editor},  // an organisation owner
      {"u1", "uv", R"({"workspace_role":"owner"})", 422, WorkspaceRole::Editor},
      {"u1", "uv", R"({"workspace_role":"viewer","extra":1})", 422, WorkspaceRole::Editor},
  };
  for (const Case& c : cases) {
    const Called answer = call("PATCH", c.member, c.as, c.body);
    EXPECT_EQ(answer.status, c.status) << c.as << " " << c.member << " " << c.body << ": " << answer.body;
    EXPECT_EQ(role_of(c.member), c.after) << c.as << " " << c.member << " " << c.body;
  }
  EXPECT_EQ(call("PATCH", "u1", "u1", R"({"workspace_role":"viewer"})").error(), "not_found: member not found");
}

TEST_F(MemberChangeRoutes, RolesThatScimGroupsGrantAreKeptWhileScimIsOn) {
  group_grant("ue", "editor");
  scim_on();
  const Called refused = call("PATCH", "ue", "ua", R"({"workspace_role":"viewer"})");
  EXPECT_EQ(refused.error(),
            "managed_by_scim: SCIM groups grant this access (editor); change the groups in the identity provider");
  EXPECT_EQ(boost::json::serialize(refused.json().at("error").at("details")), R"({"group_ids":["g1"],"role":"editor"})");
  EXPECT_EQ(call("DELETE", "ue", "ua").json().at("error").at("code"), "managed_by_scim");
  EXPECT_EQ(role_of("ue"), WorkspaceRole::Editor);
  EXPECT_TRUE(events().empty());

  ASSERT_EQ(call("PATCH", "ue", "ua", R"({"workspace_role":"admin"})").status, 200);
  const std::vector<AccessGrant> grants = hosted_.state.stores.scim->list_user_access_grants("o1", "ue").value();
  ASSERT_EQ(grants.size(), 2u);
  EXPECT_EQ(grants[1].source, "manual");
  EXPECT_EQ(grants[1].role, "admin");
}

TEST_F(MemberChangeRoutes, RemovingEndsTheMembershipItsGrantsAndItsLinks) {
  EXPECT_EQ(call("DELETE", "uv", "ue").error(), "forbidden: your role in this space doesn't allow this");
  EXPECT_EQ(call("DELETE", "u1", "ua").error(), "not_found: member not found");

  // SCIM is off: the group's grant goes with the membership.
  group_grant("ue", "editor");
  EXPECT_EQ(call("DELETE", "ue", "ua").status, 204);
  EXPECT_EQ(role_of("ue"), std::nullopt);
  EXPECT_EQ(role_of("ue", "s2"), WorkspaceRole::Editor);
  EXPECT_TRUE(hosted_.state.stores.scim->list_user_access_grants("o1", "ue").value().empty());
  EXPECT_EQ(stopped("s1", "l1"), "creator_lost_access");
  EXPECT_EQ(stopped("s2", "l2"), std::nullopt);

  // A viewer leaves; the only admin may be removed too.
  EXPECT_EQ(call("DELETE", "uv", "uv").status, 204);
  EXPECT_EQ(call("DELETE", "ua", "u1").status, 204);
  std::vector<std::pair<std::string, bool>> removed;
  for (const auto& e : events()) {
    if (const auto* r = e.payload.get<events::WorkspaceMemberRemoved>()) removed.emplace_back(r->user_id, r->left_themselves);
  }
  EXPECT_EQ(removed, (std::vector<std::pair<std::string, bool>>{{"ue", false}, {"uv", true}, {"ua", false}}));
}

TEST_F(MemberChangeRoutes, AnArchivedSpaceMayBeLeftButNotManaged) {
  WorkspaceRecord s1 = hosted_.state.stores.workspaces->get_workspace("o1", "s1").value().value();
  s1.status = WorkspaceStatus::Archived;
  s1.archived_at = hosted_.clock->now();
  s1.revision += 1;
  ASSERT_TRUE(hosted_.state.stores.workspaces->update_workspace(s1, std::nullopt, {}));
  EXPECT_EQ(call("DELETE", "ue", "ua").error(), "workspace_archived: this space is archived and read-only");
  EXPECT_EQ(call("PATCH", "ue", "u1", R"({"workspace_role":"viewer"})").json().at("error").at("code"),
            "workspace_archived");
  EXPECT_EQ(call("DELETE", "uv", "uv").status, 204);
  EXPECT_EQ(role_of("ue"), WorkspaceRole::Editor);
  EXPECT_EQ(role_of("uv"), std::nullopt);
}

}  // namespace
}  // namespace rux::http
