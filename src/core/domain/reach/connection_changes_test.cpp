// Connection changes and the graph views over the hosted setup: `a` administers space A only, `b` space B
// only, the organisation owner u1 administers every space, `m` is a plain member of A.
#include "core/domain/reach/connection_changes.hpp"
#include "core/domain/reach/graph_views.hpp"

#include <gtest/gtest.h>

#include "core/events/build_event.hpp"
#include "core/identity/principal.hpp"
#include "core/identity/testing/hosted_setup.hpp"
#include "core/store/testing/outbox_types.hpp"
#include "core/store/user_store.hpp"
#include "core/store/workspace_graph_store.hpp"
#include "core/store/workspace_store.hpp"

namespace rux {
namespace {

using P = ConnectionPermission;

class ConnectionChanges : public ::testing::Test {
 protected:
  ConnectionChanges() {
    for (const char* id : {"a", "b", "m"}) {
      UserRecord u = new_user_record(NewUser{.id = id, .organisation_id = "o1", .email = std::string(id) + "@x.io",
                                             .display_name = id, .role = UserRole::Member,
                                             .identity = UserIdentity{"https://i.example", id}},
                                     setup_.clock->now());
      EXPECT_TRUE(setup_.state.stores.users->create_user(u, {}));
    }
    add_space("A", {{"a", WorkspaceRole::Admin}, {"m", WorkspaceRole::Editor}});
    add_space("B", {{"b", WorkspaceRole::Admin}});
    add_space("C", {});
  }

  void add_space(const char* id, std::vector<std::pair<const char*, WorkspaceRole>> roles) {
    WorkspaceRecord w;
    w.organisation_id = "o1";
    w.id = id;
    w.name = std::string("Space ") + id;
    w.revision = 1;
    std::vector<WorkspaceMemberRecord> members;
    for (const auto& [user, role] : roles)
      members.push_back({"o1", id, user, role, JoinedVia::Added, std::nullopt, {}, {}, MemberType::User});
    EXPECT_TRUE(setup_.state.stores.workspaces->create_workspace(w, members, {}));
  }
  Principal who(const char* id) { return *load_user_principal(setup_.state, std::nullopt, "o1", id); }
  static std::string failure(const AppError& e) { return std::to_string(e.status) + " " + e.code; }
  std::vector<std::string> subjects() {
    return testing::outbox_types(*setup_.state.stores.outbox, "o1", setup_.clock->now().plus_seconds(60));
  }

  testing::HostedSetup setup_;
};

TEST_F(ConnectionChanges, AnAdminOfBothConnectsAtOnceAndOnlyOnce) {
  auto made = connections_create(setup_.state, who("u1"), "o1", "A", " B ", P::Read);
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(made->state, "active");
  EXPECT_EQ(made->to.name, "Space B");
  EXPECT_EQ(made->approved_by, "u1");
  EXPECT_EQ(subjects(), (std::vector<std::string>{"workspace_connection.requested", "workspace_connection.requested",
                                                  "workspace_connection.approved", "workspace_connection.approved"}));

  struct Case {
    const char* to;
    std::string wanted;
    std::optional<std::string> reason;
  };
  for (const Case& c : {Case{"B", "409 connection_exists", std::nullopt},
                        Case{"A", "422 validation_failed", "same_workspace"},
                        Case{"Z", "422 validation_failed", "not_found"}}) {
    auto refused = connections_create(setup_.state, who("u1"), "o1", "A", c.to, P::Write);
    ASSERT_FALSE(refused) << c.to;
    EXPECT_EQ(failure(refused.error()), c.wanted) << c.to;
    EXPECT_EQ(refused.error().reason, c.reason) << c.to;
  }
  EXPECT_EQ(subjects().size(), 4u);  // refusals record nothing
}

TEST_F(ConnectionChanges, ARequestWaitsForTheConnectedSpacesAdmins) {
  auto asked = connections_create(setup_.state, who("a"), "o1", "A", "B", P::Read);
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->state, "requested");
  EXPECT_FALSE(asked->can_approve);

  auto own = connections_approve(setup_.state, who("a"), "o1", "A", "B", asked->revision);
  EXPECT_EQ(failure(own.error()), "403 forbidden");
  auto stale = connections_approve(setup_.state, who("b"), "o1", "A", "B", asked->revision - 1);
  ASSERT_FALSE(stale);
  EXPECT_EQ(failure(stale.error()), "409 connection_changed");
  ASSERT_TRUE(stale.error().details);
  EXPECT_EQ(stale.error().details->at("current").at("revision"), asked->revision);

  auto approved = connections_approve(setup_.state, who("b"), "o1", "A", "B", asked->revision);
  ASSERT_TRUE(approved);
  EXPECT_EQ(approved->state, "active");
  EXPECT_EQ(approved->revision, asked->revision + 1);
  EXPECT_EQ(failure(connections_approve(setup_.state, who("b"), "o1", "A", "B", asked->revision).error()),
            "409 connection_changed");
  EXPECT_EQ(failure(connections_approve(setup_.state, who("b"), "o1", "A", "B", approved->revision).error()),
            "409 nothing_to_approve");

  // B's admin may only lower; A's admin raising asks B again, and B's decline keeps read.
  EXPECT_EQ(failure(connections_update(setup_.state, who("b"), "o1", "A", "B", P::Write).error()), "403 forbidden");
  auto raised = connections_update(setup_.state, who("a"), "o1", "A", "B", P::ReadWrite);
  ASSERT_TRUE(raised);
  EXPECT_EQ(raised->permission, P::Read);
  EXPECT_EQ(raised->requested_permission, P::ReadWrite);
  ASSERT_TRUE(connections_decline(setup_.state, who("b"), "o1", "A", "B"));
  auto kept = setup_.state.stores.workspace_graph->get_connection("o1", "A", "B");
  EXPECT_EQ((*kept)->permission, P::Read);
  EXPECT_FALSE((*kept)->requested_permission);

  EXPECT_EQ(failure(connections_delete(setup_.state, who("m"), "o1", "A", "B").error()), "404 not_found");
  ASSERT_TRUE(connections_delete(setup_.state, who("b"), "o1", "A", "B"));
  EXPECT_FALSE(*setup_.state.stores.workspace_graph->get_connection("o1", "A", "B"));
  EXPECT_EQ(subjects().back(), "workspace_connection.removed");
}

TEST_F(ConnectionChanges, APreviewNamesOnlyWhatTheCallerMaySee) {
  ASSERT_TRUE(connections_create(setup_.state, who("u1"), "o1", "C", "A", P::Read));
  // u1 sees every space: C reaching A also gains B.
  auto full = connections_preview(setup_.state, who("u1"), "o1", "A", "B", P::ReadWrite);
  ASSERT_TRUE(full);
  ASSERT_EQ(full->gains.size(), 2u);
  EXPECT_EQ(full->gains[0].workspace.id, "A");
  EXPECT_EQ(full->gains[0].reaches.id, "B");
  EXPECT_FALSE(full->gains[0].before);
  EXPECT_EQ(full->gains[0].after, P::ReadWrite);
  EXPECT_EQ(full->gains[1].workspace.id, "C");
  EXPECT_EQ(full->gains[1].after, P::Read);  // a right travels only where every link gives it

  // `a` sees A only: B and C are never named to them.
  auto folded = connections_preview(setup_.state, who("a"), "o1", "A", "B", P::ReadWrite);
  ASSERT_TRUE(folded);
  ASSERT_EQ(folded->gains.size(), 2u);
  EXPECT_EQ(folded->gains[0].reaches.id, "hidden");
  EXPECT_EQ(folded->gains[0].reaches.name, "");
  EXPECT_EQ(folded->gains[1].workspace.id, "hidden");

  EXPECT_TRUE(connections_preview(setup_.state, who("u1"), "o1", "A", "A", P::Read)->gains.empty());
  EXPECT_EQ(failure(connections_preview(setup_.state, who("m"), "o1", "A", "B", P::Read).error()), "404 not_found");
}

TEST(MountName, KeepsLettersAndDigitsJoinedByDashes) {
  struct Case {
    const char* name;
    const char* mount;
  };
  for (const Case& c : {Case{"Research", "research"}, Case{"  Q&A -- Team 2!", "q-a-team-2"}, Case{"!!!", "workspace"},
                        Case{"\xc3\x9c" "bung", "bung"}, Case{"", "workspace"}})
    EXPECT_EQ(mount_name(c.name), c.mount) << c.name;
}

TEST_F(ConnectionChanges, TheGraphFoldsWhatTheCallerMayNotSee) {
  ASSERT_TRUE(connections_create(setup_.state, who("u1"), "o1", "C", "A", P::Read));
  ASSERT_TRUE(connections_create(setup_.state, who("u1"), "o1", "A", "B", P::Write));

  auto all = graph_view(setup_.state, who("u1"), "o1");
  ASSERT_TRUE(all);
  ASSERT_EQ(all->nodes.size(), 3u);
  EXPECT_TRUE(all->nodes[0].can_manage);
  ASSERT_EQ(all->edges.size(), 2u);
  EXPECT_TRUE(all->edges[0].revision && all->edges[1].revision);

  // `a` sees A and what A reaches (B); C is folded.
  auto some = graph_view(setup_.state, who("a"), "o1");
  ASSERT_TRUE(some);
  ASSERT_EQ(some->nodes.size(), 3u);
  EXPECT_EQ(some->nodes[0].id, "A");
  EXPECT_TRUE(some->nodes[0].can_manage);
  EXPECT_FALSE(some->nodes[1].can_manage);
  EXPECT_EQ(some->nodes[2].id, "hidden");
  EXPECT_EQ(some->nodes[2].hidden_count, 1u);
  ASSERT_EQ(some->edges.size(), 2u);
  EXPECT_EQ(some->edges[0].from, "A");
  EXPECT_EQ(some->edges[1].from, "hidden");
  EXPECT_EQ(some->edges[1].to, "A");
  EXPECT_FALSE(some->edges[1].revision);
  ASSERT_EQ(some->reach.size(), 2u);
  EXPECT_EQ(some->reach[0].reached_by.at(0).workspace_id, "hidden");
  EXPECT_TRUE(some->reach[0].reached_by.at(0).paths.empty());
}

TEST_F(ConnectionChanges, AReachGivesMountPathsAndItsAdminsWhatReachesIt) {
  add_space("D", {});
  ASSERT_TRUE(setup_.state.stores.workspaces->get_workspace("o1", "D"));
  ASSERT_TRUE(connections_create(setup_.state, who("u1"), "o1", "A", "B", P::Read));
  ASSERT_TRUE(connections_create(setup_.state, who("u1"), "o1", "A", "C", P::ReadWrite));
  ASSERT_TRUE(connections_create(setup_.state, who("u1"), "o1", "D", "A", P::Read));
  auto reach = space_reach_view(setup_.state, who("a"), "o1", "A");
  ASSERT_TRUE(reach);
  ASSERT_EQ(reach->reaches.size(), 2u);
  EXPECT_EQ(reach->reaches[0].mount_path, "/workspaces/space-b/");
  EXPECT_EQ(reach->reaches[1].permission, P::ReadWrite);
  ASSERT_TRUE(reach->reached_by);
  EXPECT_EQ(reach->reached_by->at(0).workspace.id, "D");
  EXPECT_EQ(reach->limit, 25u);
  EXPECT_FALSE(space_reach_view(setup_.state, who("m"), "o1", "A")->reached_by);

  // A request waiting on B: only B's admins may approve it.
  ASSERT_TRUE(connections_create(setup_.state, who("a"), "o1", "A", "D", P::Read));
  auto seen_by_b = space_connections_view(setup_.state, who("u1"), "o1", "A");
  ASSERT_TRUE(seen_by_b);
  ASSERT_EQ(seen_by_b->outgoing.size(), 3u);
  ASSERT_EQ(seen_by_b->incoming.size(), 1u);
  EXPECT_TRUE(seen_by_b->outgoing[2].can_approve);
  EXPECT_FALSE(space_connections_view(setup_.state, who("a"), "o1", "A")->outgoing[2].can_approve);
}

}  // namespace
}  // namespace rux
