// ensure_default_space over the in-memory stores: the name by locale, a taken name,
// members added later, and the organisation that is not there.
#include <gtest/gtest.h>

#include "base/uuid.hpp"
#include "core/app_state.hpp"
#include "core/store/organisation_store.hpp"
#include "core/store/workspace_store.hpp"
#include "local/local_seed.hpp"
#include "records/workspace_record.hpp"

namespace rux::local {
namespace {

class DefaultSpace : public ::testing::Test {
 protected:
  DefaultSpace() {
    state_.clock = clock_;
    state_.random = std::make_shared<SeededRandom>(9);
    state_.ids = std::make_shared<UuidV7Generator>(clock_, state_.random);
    state_.stores = store::Stores::in_memory(clock_, clock_);
  }

  void add_organisation(std::optional<Locale> locale) {
    OrganisationRecord o;
    o.id = "o1";
    o.slug = "one";
    o.name = "One";
    o.default_locale = locale;
    o.created_at = o.updated_at = clock_->now();
    UserRecord u = new_user_record(NewUser{.id = "u1", .organisation_id = "o1", .email = "ana@example.com",
                                           .display_name = "Ana", .role = UserRole::Owner,
                                           .identity = UserIdentity{"local", "s1"}},
                                   clock_->now());
    ASSERT_TRUE(state_.stores.organisations->create_organisation_with_owner(o, u, {}));
  }

  void add_space(std::string id, std::string name) {
    WorkspaceRecord w;
    w.organisation_id = "o1";
    w.id = std::move(id);
    w.name = std::move(name);
    w.colour = "green";
    w.revision = 1;
    w.created_by = "u1";
    w.created_at = w.updated_at = clock_->now();
    ASSERT_TRUE(state_.stores.workspaces->create_workspace(w, {}, {}));
  }

  std::string name_of(const std::string& id) {
    return state_.stores.workspaces->get_workspace("o1", id).value().value().name;
  }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(Timestamp{1'800'000'000, 0});
  AppState state_;
  const SpaceMember admin_{"u1", WorkspaceRole::Admin};
};

TEST_F(DefaultSpace, IsNamedInTheLocaleAndNumberedWhenTheNameIsTaken) {
  add_organisation(Locale::De);
  add_space("w-other", "Allgemein");
  auto id = ensure_default_space(state_, "o1", {&admin_, 1});
  ASSERT_TRUE(id) << id.error().text();
  EXPECT_EQ(name_of(*id), "Allgemein (2)");
  EXPECT_EQ(state_.stores.organisations->get_organisation("o1").value()->default_workspace_id, *id);
  auto member = state_.stores.workspaces->get_member("o1", *id, "u1").value();
  ASSERT_TRUE(member);
  EXPECT_EQ(member->workspace_role, WorkspaceRole::Admin);

  // Ensured again: the same space, nothing new.
  EXPECT_EQ(ensure_default_space(state_, "o1", {&admin_, 1}).value(), *id);
  EXPECT_EQ(state_.stores.workspaces->list_workspaces("o1").value().size(), 2u);
}

TEST_F(DefaultSpace, GivesBackARemovedMemberOnly) {
  add_organisation(std::nullopt);
  const std::string id = ensure_default_space(state_, "o1", {&admin_, 1}).value();
  EXPECT_EQ(name_of(id), "General");
  ASSERT_TRUE(state_.stores.workspaces->remove_member("o1", id, "u1", {}));
  const SpaceMember editor{"u2", WorkspaceRole::Editor};
  WorkspaceMemberRecord viewer;
  viewer.organisation_id = "o1";
  viewer.workspace_id = id;
  viewer.user_id = "u2";
  viewer.workspace_role = WorkspaceRole::Viewer;
  ASSERT_TRUE(state_.stores.workspaces->put_members({&viewer, 1}, {}, {}));

  const SpaceMember wanted[] = {admin_, editor};
  EXPECT_EQ(ensure_default_space(state_, "o1", wanted).value(), id);
  EXPECT_EQ(state_.stores.workspaces->get_member("o1", id, "u1").value()->workspace_role, WorkspaceRole::Admin);
  // A member already there keeps the role it has.
  EXPECT_EQ(state_.stores.workspaces->get_member("o1", id, "u2").value()->workspace_role, WorkspaceRole::Viewer);
}

TEST_F(DefaultSpace, TriesTwentyNamesAtMost) {
  add_organisation(std::nullopt);
  add_space("w-1", "General");
  for (int n = 2; n <= 19; ++n) add_space("w-" + std::to_string(n), "General (" + std::to_string(n) + ")");
  auto id = ensure_default_space(state_, "o1", {&admin_, 1});
  ASSERT_TRUE(id) << id.error().text();
  EXPECT_EQ(name_of(*id), "General (20)");
}

TEST_F(DefaultSpace, FailsWhenAllTwentyNamesAreTakenOrTheOrganisationIsMissing) {
  auto missing = ensure_default_space(state_, "o1", {&admin_, 1});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().status, 404);
  EXPECT_EQ(missing.error().message, "organisation not found");

  add_organisation(std::nullopt);
  add_space("w-1", "General");
  for (int n = 2; n <= 20; ++n) add_space("w-" + std::to_string(n), "General (" + std::to_string(n) + ")");
  auto full = ensure_default_space(state_, "o1", {&admin_, 1});
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().code, "conflict");
}

}  // namespace
}  // namespace rux::local
