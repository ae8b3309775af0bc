// The space access check. First the decision alone, as a matrix of who asks (by
// organisation role, space role and platform administration) against the twelve
// actions, in an active, an archived and a shared import space, and with reach grants.
// Then the whole check over the hosted test setup, where the roles come from stored
// people and memberships and the space from the store.
#include "core/domain/spaces/space_access.hpp"

#include <gtest/gtest.h>

#include <array>

#include "core/identity/principal.hpp"
#include "core/identity/testing/hosted_setup.hpp"
#include "core/store/organisation_store.hpp"
#include "core/store/user_store.hpp"
#include "core/store/workspace_store.hpp"

namespace rux {
namespace {

using A = WorkspaceAction;
constexpr std::array<A, 12> kActions = {A::View,     A::ReadDetails, A::Manage,      A::Archive,
                                        A::ManageMembers, A::SelfJoin, A::Leave,    A::ReadContent,
                                        A::EditContent,   A::CancelRun, A::PurgeTrash, A::Converse};

// "ok", or the refusal as status and code.
std::string decide(const WorkspaceAccess& access, A action) {
  const auto r = check_workspace_action(access, action);
  if (r) return "ok";
  return std::to_string(r.error().status) + " " + r.error().code;
}

struct Caller {
  const char* who;
  std::optional<UserRole> organisation_role;
  std::optional<WorkspaceRole> workspace_role;
  bool platform_admin = false;
};

WorkspaceAccess access_of(const Caller& c, bool read_only = false, bool shared_import = false) {
  WorkspaceAccess a;
  a.record.id = "w1";
  a.organisation_role = c.organisation_role;
  a.workspace_role = c.workspace_role;
  a.platform_admin = c.platform_admin;
  a.read_only = read_only;
  a.shared_import = shared_import;
  return a;
}

constexpr const char* ok = "ok";
constexpr const char* nf = "404 not_found";
constexpr const char* fb = "403 forbidden";
constexpr const char* cr = "403 workspace_content_restricted";
constexpr const char* am = "409 already_member";
constexpr const char* ar = "409 workspace_archived";
constexpr const char* si = "403 shared_import_admins_only";

const Caller kOutsider{"organisation member, no space role", UserRole::Member, std::nullopt};
const Caller kStranger{"another organisation", std::nullopt, std::nullopt};
const Caller kPlatform{"platform admin of another organisation", std::nullopt, std::nullopt, true};
const Caller kOrgAdmin{"organisation admin, not a member", UserRole::Admin, std::nullopt};
const Caller kViewer{"viewer", UserRole::Member, WorkspaceRole::Viewer};
const Caller kEditor{"editor", UserRole::Member, WorkspaceRole::Editor};
const Caller kSpaceAdmin{"space admin, organisation member", UserRole::Member, WorkspaceRole::Admin};
const Caller kOwnerEditor{"organisation owner, space editor", UserRole::Owner, WorkspaceRole::Editor};

void expect_row(const WorkspaceAccess& access, const char* label, const std::array<const char*, 12>& row) {
  for (std::size_t i = 0; i < kActions.size(); ++i)
    EXPECT_EQ(decide(access, kActions[i]), row[i]) << label << ", action " << i;
}

TEST(SpaceAccessDecision, ActiveSpace) {
  //          view read_d manage archive members self_j leave read_c edit cancel purge converse
  const std::pair<Caller, std::array<const char*, 12>> rows[] = {
      {kOutsider, {nf, nf, nf, nf, nf, nf, nf, nf, nf, nf, nf, nf}},
      {kStranger, {nf, nf, nf, nf, nf, nf, nf, nf, nf, nf, nf, nf}},
      {kPlatform, {ok, nf, nf, nf, nf, nf, nf, nf, nf, nf, nf, nf}},
      {kOrgAdmin, {ok, ok, ok, ok, ok, ok, fb, cr, cr, cr, cr, cr}},
      {kViewer, {ok, ok, fb, fb, fb, am, ok, ok, fb, fb, fb, ok}},
      {kEditor, {ok, ok, fb, fb, fb, am, ok, ok, ok, ok, fb, ok}},
      {kSpaceAdmin, {ok, ok, ok, fb, ok, am, ok, ok, ok, ok, ok, ok}},
      {kOwnerEditor, {ok, ok, ok, ok, ok, am, ok, ok, ok, ok, fb, ok}},
  };
  for (const auto& [caller, row] : rows) expect_row(access_of(caller), caller.who, row);
}

TEST(SpaceAccessDecision, ArchivedSpaceRefusesWritesAfterTheRoleRule) {
  const std::pair<Caller, std::array<const char*, 12>> rows[] = {
      {kOutsider, {nf, nf, nf, nf, nf, nf, nf, nf, nf, nf, nf, nf}},
      {kOrgAdmin, {ok, ok, ar, ok, ar, ok, fb, cr, cr, cr, cr, cr}},
      {kViewer, {ok, ok, fb, fb, fb, am, ok, ok, fb, fb, fb, ar}},
      {kEditor, {ok, ok, fb, fb, fb, am, ok, ok, ar, ok, fb, ar}},
      {kSpaceAdmin, {ok, ok, ar, fb, ar, am, ok, ok, ar, ok, ar, ar}},
  };
  for (const auto& [caller, row] : rows) expect_row(access_of(caller, true), caller.who, row);
}

TEST(SpaceAccessDecision, SharedImportSpaceIsChangedByOrganisationAdminsOnly) {
  const std::pair<Caller, std::array<const char*, 12>> rows[] = {
      {kSpaceAdmin, {ok, ok, ok, fb, ok, am, ok, ok, si, si, si, ok}},
      {kEditor, {ok, ok, fb, fb, fb, am, ok, ok, si, si, fb, ok}},
      {kOwnerEditor, {ok, ok, ok, ok, ok, am, ok, ok, ok, ok, fb, ok}},
  };
  for (const auto& [caller, row] : rows) expect_row(access_of(caller, false, true), caller.who, row);
}

TEST(SpaceAccessDecision, ReachGrantsDecideContentAloneWhileTheSpaceIsWritable) {
  struct Case {
    const char* name;
    ReachGrant grant;
    bool read_only;
    bool shared_import;
    const char* read_content;
    const char* edit_content;
    const char* purge_trash;
  };
  const auto grant = [](bool read, bool write, bool read_write, bool drop_box_operation, bool drop_box_reads) {
    return ReachGrant{write ? std::vector<std::string>{"w-from"} : std::vector<std::string>{}, read, write,
                      read_write, drop_box_operation, drop_box_reads};
  };
  const Case cases[] = {
      {"read", grant(true, false, false, true, false), false, false, ok, nf, nf},
      {"read and write from two spaces", grant(true, true, false, false, false), false, false, ok, nf, nf},
      {"the same, in a drop-box operation", grant(true, true, false, true, true), false, false, ok, ok, nf},
      {"write only, drop-box reading", grant(false, true, false, true, true), false, false, ok, ok, nf},
      {"write only, reading forbidden", grant(false, true, false, true, false), false, false, nf, ok, nf},
      {"write only, not a drop-box operation", grant(false, true, false, false, true), false, false, nf, nf, nf},
      {"read_write", grant(true, true, true, false, false), false, false, ok, ok, ok},
      {"read_write in a shared import space", grant(true, true, true, false, false), false, true, ok, si, si},
      // A read-only space sets the grant aside: the roles decide, and an outsider is 404.
      {"archived", grant(true, true, true, true, true), true, false, nf, nf, nf},
  };
  for (const Case& c : cases) {
    WorkspaceAccess a = access_of(kOutsider, c.read_only, c.shared_import);
    a.reach = c.grant;
    EXPECT_EQ(decide(a, A::ReadContent), c.read_content) << c.name;
    EXPECT_EQ(decide(a, A::EditContent), c.edit_content) << c.name;
    EXPECT_EQ(decide(a, A::PurgeTrash), c.purge_trash) << c.name;
    // A grant never reaches the management actions, nor stopping runs.
    EXPECT_EQ(decide(a, A::Manage), nf) << c.name;
    EXPECT_EQ(decide(a, A::CancelRun), nf) << c.name;
  }
}

// The whole check over stored people and spaces. Organisation o1: u1 its owner, `adm`
// an admin, `mem` a member of no space, `ed` an editor of w1 and w2. Organisation o2:
// `pla`, a platform administrator. w1 is active, w2 archived, w3 deleted.
class SpaceAccessCheck : public ::testing::Test {
 protected:
  SpaceAccessCheck() {
    auto& s = setup_.state.stores;
    OrganisationRecord o2;
    o2.id = "o2";
    o2.slug = "two";
    o2.name = "Two";
    EXPECT_TRUE(s.organisations->create_organisation(o2, {}));
    add_user("adm", "o1", UserRole::Admin);
    add_user("mem", "o1", UserRole::Member);
    add_user("ed", "o1", UserRole::Member);
    add_user("pla", "o2", UserRole::Member, true);
    add_space("w1", WorkspaceStatus::Active, false);
    add_space("w2", WorkspaceStatus::Archived, false);
    add_space("w3", WorkspaceStatus::Active, true);
  }

  void add_user(const char* id, const char* org, UserRole role, bool platform_admin = false) {
    UserRecord u = new_user_record(NewUser{.id = id, .organisation_id = org, .email = std::string(id) + "@x.io",
                                           .display_name = id, .role = role,
                                           .identity = UserIdentity{"https://issuer.example", id}},
                                   setup_.clock->now());
    u.platform_admin = platform_admin;
    EXPECT_TRUE(setup_.state.stores.users->create_user(u, {}));
  }

  void add_space(const char* id, WorkspaceStatus status, bool deleted) {
    WorkspaceRecord w;
    w.organisation_id = "o1";
    w.id = id;
    w.name = std::string("Space ") + id;
    w.colour = "green";
    w.status = status;
    w.revision = 1;
    w.created_by = "u1";
    if (deleted) w.deletion = WorkspaceDeletion{setup_.clock->now(), "u1", setup_.clock->now().plus_seconds(99), true};
    WorkspaceMemberRecord ed{"o1", id, "ed", WorkspaceRole::Editor, JoinedVia::Added, "u1", {}, {}, MemberType::User};
    EXPECT_TRUE(setup_.state.stores.workspaces->create_workspace(w, std::vector{ed}, {}));
  }

  Principal principal(const char* org, const char* user, bool as_service_identity = false) {
    auto p = load_user_principal(setup_.state, std::nullopt, org, user);
    EXPECT_TRUE(p) << user;
    if (as_service_identity) p->service_identity = ServiceIdentityDetails{};
    return *p;
  }

  std::string check(const Principal& caller, const char* org, const char* space, A action) {
    auto r = authorize_workspace(setup_.state, caller, org, space, action);
    if (r) return "ok";
    return std::to_string(r.error().status) + " " + r.error().code + " " + r.error().message;
  }

  testing::HostedSetup setup_;
};

TEST_F(SpaceAccessCheck, StoredRolesAndSpaces) {
  const std::string space_nf = "404 not_found space not found";
  const std::string org_nf = "404 not_found organisation not found";
  const auto adm = principal("o1", "adm");
  const auto ed = principal("o1", "ed");
  const auto owner = principal("o1", "u1");
  const auto pla = principal("o2", "pla");
  const auto pla_key = principal("o2", "pla", true);
  struct Case {
    const Principal* caller;
    const char* org;
    const char* space;
    A action;
    std::string answer;
  };
  const Case cases[] = {
      {&adm, "o1", "w1", A::ReadContent, "403 workspace_content_restricted join this space to see its files and chats"},
      {&adm, "o1", "w1", A::Manage, "ok"},
      {&adm, "o1", "w1", A::SelfJoin, "ok"},
      {&ed, "o1", "w1", A::EditContent, "ok"},
      {&ed, "o1", "w2", A::EditContent, "409 workspace_archived this space is archived and read-only"},
      {&ed, "o1", "w2", A::ReadContent, "ok"},
      {&ed, "o1", "w1", A::PurgeTrash, "403 forbidden your role in this space doesn't allow this"},
      {&owner, "o1", "w3", A::View, space_nf},  // deleted: gone even for the owner
      {&owner, "o1", "nope", A::View, space_nf},
      {&ed, "o2", "w1", A::View, org_nf},
      {&pla, "o1", "w1", A::View, "ok"},
      {&pla, "o1", "w1", A::ReadDetails, space_nf},
      {&pla_key, "o1", "w1", A::View, org_nf},
  };
  for (const Case& c : cases)
    EXPECT_EQ(check(*c.caller, c.org, c.space, c.action), c.answer)
        << c.caller->user_id() << " " << c.space << " " << static_cast<int>(c.action);

  // A member of the organisation who is in no space cannot tell a space from a missing
  // one, whatever it asks.
  const auto mem = principal("o1", "mem");
  for (A action : kActions) EXPECT_EQ(check(mem, "o1", "w1", action), space_nf) << static_cast<int>(action);

  // The access handed back carries the stored space and the caller's standing.
  auto access = authorize_workspace(setup_.state, ed, "o1", "w2", A::View);
  ASSERT_TRUE(access);
  EXPECT_EQ(access->record.name, "Space w2");
  EXPECT_TRUE(access->read_only);
  EXPECT_EQ(access->workspace_role, WorkspaceRole::Editor);
  EXPECT_EQ(access->organisation_role, UserRole::Member);
  EXPECT_FALSE(access->platform_admin);
}

}  // namespace
}  // namespace rux
