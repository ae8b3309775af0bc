// Reach turned into access, over the hosted test setup. Organisation o1: `p` is a
// member of the organisation; the spaces and connections of each case are drawn below.
// Every case asks for space T.
#include "core/domain/reach/reachable_space.hpp"

#include <gtest/gtest.h>

#include "core/domain/reach/reach_graph.hpp"
#include "core/domain/reach/via_space_scope.hpp"
#include "core/identity/principal.hpp"
#include "core/identity/testing/hosted_setup.hpp"
#include "core/store/content_store.hpp"
#include "core/store/user_store.hpp"
#include "core/store/workspace_graph_store.hpp"
#include "core/store/workspace_store.hpp"

namespace rux {
namespace {

using A = WorkspaceAction;

class ReachableSpace : public ::testing::Test {
 protected:
  ReachableSpace() {
    UserRecord u = new_user_record(NewUser{.id = "p", .organisation_id = "o1", .email = "p@x.io", .display_name = "p",
                                           .role = UserRole::Member, .identity = UserIdentity{"https://i.example", "p"}},
                                   setup_.clock->now());
    EXPECT_TRUE(setup_.state.stores.users->create_user(u, {}));
  }

  void add_space(const char* id, std::optional<WorkspaceRole> role_of_p,
                 WorkspaceStatus status = WorkspaceStatus::Active) {
    WorkspaceRecord w;
    w.organisation_id = "o1";
    w.id = id;
    w.name = id;
    w.status = status;
    w.revision = 1;
    std::vector<WorkspaceMemberRecord> members;
    if (role_of_p)
      members.push_back({"o1", id, "p", *role_of_p, JoinedVia::Added, std::nullopt, {}, {}, MemberType::User});
    EXPECT_TRUE(setup_.state.stores.workspaces->create_workspace(w, members, {}));
  }
  void connect(const char* from, const char* to, ConnectionPermission permission) {
    store::WorkspaceConnection c;
    c.organisation_id = "o1";
    c.from_workspace_id = from;
    c.to_workspace_id = to;
    c.permission = permission;
    c.state = store::ConnectionState::Active;
    EXPECT_FALSE(*setup_.state.stores.workspace_graph->create_connection(c, {}));
  }

  // "ok read write read_write", "ok no grant", or the refusal.
  std::string resolve(A action, bool drop_box_operation = true) {
    auto caller = load_user_principal(setup_.state, std::nullopt, "o1", "p");
    EXPECT_TRUE(caller);
    auto r = resolve_reachable_space(setup_.state, *caller, "o1", "T", action, drop_box_operation);
    if (!r) return std::to_string(r.error().status) + " " + r.error().code;
    if (!r->reach) return "ok no grant";
    std::string out = "ok";
    if (r->reach->read) out += " read";
    if (r->reach->write) out += " write";
    if (r->reach->read_write) out += " read_write";
    if (r->reach->drop_box_reads) out += " drop_box_reads";
    return out;
  }

  testing::HostedSetup setup_;
};

TEST_F(ReachableSpace, ReadWriteReachNeedsAnEditorForWriting) {
  add_space("T", std::nullopt);
  add_space("V", WorkspaceRole::Viewer);
  add_space("E", WorkspaceRole::Editor);
  connect("V", "T", ConnectionPermission::ReadWrite);
  EXPECT_EQ(resolve(A::ReadContent), "ok read");
  EXPECT_EQ(resolve(A::EditContent), "404 not_found");
  connect("E", "T", ConnectionPermission::ReadWrite);
  EXPECT_EQ(resolve(A::EditContent), "ok read write read_write drop_box_reads");
  EXPECT_EQ(resolve(A::PurgeTrash), "ok read write read_write drop_box_reads");
  // No grant ever opens the space's management.
  EXPECT_EQ(resolve(A::ReadDetails), "404 not_found");
}

TEST_F(ReachableSpace, AWriteSpaceAndAReadSpaceMakeNoReadWrite) {
  add_space("T", std::nullopt);
  add_space("R", WorkspaceRole::Editor);
  add_space("W", WorkspaceRole::Editor);
  connect("R", "T", ConnectionPermission::Read);
  connect("W", "T", ConnectionPermission::Write);
  EXPECT_EQ(resolve(A::EditContent), "ok read write drop_box_reads");
  EXPECT_EQ(resolve(A::PurgeTrash), "404 not_found");  // the trash stays closed
  // Search and the trash are no drop-box operations: only the read grant helps there.
  EXPECT_EQ(resolve(A::EditContent, false), "404 not_found");

  auto caller = load_user_principal(setup_.state, std::nullopt, "o1", "p");
  auto access = resolve_reachable_space(setup_.state, *caller, "o1", "T", A::EditContent, true);
  ASSERT_TRUE(access);
  EXPECT_EQ(drop_box_via_spaces(*access), std::vector<std::string>{"W"});
  // Only what W wrote into T is W's to change.
  EXPECT_EQ(reach_permission_check(setup_.state, *access, "f1"), false);
  const std::vector<store::ContentChange> note = {store::change::NoteReachCreation{
      store::DropBoxRecord{"o1", "T", "W", "f1", setup_.clock->now(), EntryKind::File}}};
  ASSERT_TRUE(setup_.state.stores.content->apply_content_changes(note, {}));
  EXPECT_EQ(reach_permission_check(setup_.state, *access, "f1"), true);
  EXPECT_EQ(reach_permission_check(setup_.state, *access, "f2"), false);
}

TEST_F(ReachableSpace, TheViaSpaceScopeDecidesWhoTheCallerActsFor) {
  add_space("T", WorkspaceRole::Editor);
  add_space("R", WorkspaceRole::Editor);
  add_space("W", WorkspaceRole::Editor);
  connect("R", "T", ConnectionPermission::Read);
  connect("W", "T", ConnectionPermission::Write);
  struct Case {
    std::optional<ViaSpaceScope> scope;
    A action;
    const char* want;
  };
  const Case cases[] = {
      {std::nullopt, A::EditContent, "ok no grant"},  // the caller's own role suffices
      {ViaSpaceScope{"T", false}, A::EditContent, "ok no grant"},
      {ViaSpaceScope{"R", false}, A::ReadContent, "ok read"},
      {ViaSpaceScope{"R", false}, A::EditContent, "404 not_found"},  // own editor role set aside
      {ViaSpaceScope{"W", false}, A::ReadContent, "ok write drop_box_reads"},
      {ViaSpaceScope{"W", true}, A::ReadContent, "404 not_found"},  // an agent turn without drop-box reads
      {ViaSpaceScope{"W", true}, A::EditContent, "ok write"},
      {ViaSpaceScope{"W", false}, A::Converse, "404 not_found"},
      {ViaSpaceScope{"nope", false}, A::ReadContent, "404 not_found"},
  };
  for (const Case& c : cases) {
    ViaSpaceScopeGuard scope(c.scope);
    EXPECT_EQ(resolve(c.action), c.want) << (c.scope ? c.scope->space_id : "-") << " " << static_cast<int>(c.action);
  }
}

TEST_F(ReachableSpace, AnArchivedTargetIsNeverOpenedThroughReach) {
  add_space("T", std::nullopt, WorkspaceStatus::Archived);
  add_space("E", WorkspaceRole::Editor);
  connect("E", "T", ConnectionPermission::ReadWrite);
  EXPECT_EQ(resolve(A::ReadContent), "404 not_found");
}

TEST_F(ReachableSpace, OneGraphPerScope) {
  add_space("T", std::nullopt);
  auto outside = load_reach_graph(setup_.state, "o1");
  ASSERT_TRUE(outside);
  EXPECT_NE(outside->get(), load_reach_graph(setup_.state, "o1")->get());
  {
    ReachGraphCacheScope scope;
    auto first = load_reach_graph(setup_.state, "o1");
    ASSERT_TRUE(first);
    // A connection made meanwhile is not seen through this scope's snapshot.
    add_space("E", WorkspaceRole::Editor);
    connect("E", "T", ConnectionPermission::Read);
    auto again = load_reach_graph(setup_.state, "o1");
    EXPECT_EQ(first->get(), again->get());
    {
      ReachGraphCacheScope inner;
      EXPECT_EQ((*load_reach_graph(setup_.state, "o1"))->connections.size(), 1u);
    }
    EXPECT_EQ((*load_reach_graph(setup_.state, "o1"))->connections.size(), 0u);
  }
}

}  // namespace
}  // namespace rux
