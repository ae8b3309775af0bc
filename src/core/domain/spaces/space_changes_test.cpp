// Creating and updating spaces where only the domain shows it, over the hosted test
// setup: a release gate that cannot be read after the space is written, an update
// whose space changed between its read and its write, the creation path of imports,
// and the default channel's language.
#include "core/domain/spaces/space_changes.hpp"

#include <gtest/gtest.h>

#include "base/uuid.hpp"
#include "core/identity/principal.hpp"
#include "core/identity/testing/hosted_setup.hpp"
#include "core/store/organisation_store.hpp"
#include "core/store/people_extra_store.hpp"
#include "core/store/user_store.hpp"
#include "core/store/testing/forwarding_workspace_store.hpp"
#include "core/store/workspace_store.hpp"

namespace rux {
namespace {

// A registry of service instances that cannot be read: the release gate fails.
class UnreadableRegistry final : public store::PeopleExtraStore {
 public:
  store::StoreResult<void> put_service_instance(const ServiceInstance&, store::Duration) override { return {}; }
  store::StoreResult<std::vector<ServiceInstance>> list_service_instances() override {
    return std::unexpected(store::StoreError::transient("registry down"));
  }
  store::StoreResult<void> remove_service_instance(ServiceKind, std::string_view) override { return {}; }
  store::StoreResult<void> add_release_level(const ReleaseLevel&) override { return {}; }
  store::StoreResult<std::vector<ReleaseLevel>> list_release_levels() override {
    return std::unexpected(store::StoreError::transient("registry down"));
  }
};

// Forwards every operation; before an update it lets `meanwhile` change the store, as
// another request would between this one's read and its write.
class RacedSpaces final : public store::testing::ForwardingWorkspaceStore {
 public:
  using ForwardingWorkspaceStore::ForwardingWorkspaceStore;
  std::function<void(store::WorkspaceStore&)> meanwhile;

  store::StoreResult<void> update_workspace(const WorkspaceRecord& r, std::optional<std::string_view> previous,
                                            std::span<const OutboxEvent> events) override {
    if (meanwhile) std::exchange(meanwhile, nullptr)(inner());
    return ForwardingWorkspaceStore::update_workspace(r, previous, events);
  }
};

class SpaceChanges : public ::testing::Test {
 protected:
  SpaceChanges() { setup_.state.ids = std::make_shared<UuidV7Generator>(setup_.clock, setup_.state.random); }
  Principal owner() {
    auto p = load_user_principal(setup_.state, std::nullopt, "o1", "u1");
    EXPECT_TRUE(p);
    return *p;
  }
  testing::HostedSetup setup_;
};

TEST_F(SpaceChanges, AnUnreadableReleaseGateAfterTheWriteLeavesTheCreationStanding) {
  setup_.settings().features.conversations_channels = true;
  setup_.settings().features.conversations_people = true;
  setup_.state.stores.people_extra = std::make_shared<UnreadableRegistry>();
  auto created = create_space(setup_.state, owner(), "o1", CreateWorkspace{.name = "Team"});
  ASSERT_TRUE(created) << created.error().message;
  EXPECT_EQ(created->name, "Team");
  EXPECT_EQ(created->my_role, WorkspaceRole::Admin);
  // The space is there: the same name again is taken, not created twice.
  auto again = create_space(setup_.state, owner(), "o1", CreateWorkspace{.name = "team"});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, "name_taken");
}

TEST_F(SpaceChanges, ASpaceChangedBetweenReadAndWriteFailsThePrecondition) {
  auto created = create_space(setup_.state, owner(), "o1", CreateWorkspace{.name = "Team"});
  ASSERT_TRUE(created);
  auto raced = std::make_shared<RacedSpaces>(setup_.state.stores.workspaces);
  setup_.state.stores.workspaces = raced;
  raced->meanwhile = [&](store::WorkspaceStore& spaces) {
    WorkspaceRecord other = **spaces.get_workspace("o1", created->id);
    other.revision = 2;
    other.description = "theirs";
    ASSERT_TRUE(spaces.update_workspace(other, std::nullopt, {}));
  };
  auto outcome = workspaces_update(setup_.state, owner(), "o1", created->id, "\"r1\"",
                                   UpdateWorkspace{.description = "mine"});
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_TRUE(outcome->precondition_failed);
  EXPECT_EQ(outcome->view.revision, 2);
  EXPECT_EQ(outcome->view.description, "theirs");

  // A name held by another space is still the name conflict.
  ASSERT_TRUE(create_space(setup_.state, owner(), "o1", CreateWorkspace{.name = "Other"}));
  auto renamed = workspaces_update(setup_.state, owner(), "o1", created->id, std::nullopt,
                                   UpdateWorkspace{.name = "OTHER"});
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().status, 409);
  EXPECT_EQ(renamed.error().code, "name_taken");
}

TEST_F(SpaceChanges, ImportsCreateForTheOrganisationsOwnPeopleOnly) {
  OrganisationRecord o2;
  o2.id = "o2";
  o2.slug = "two";
  o2.name = "Two";
  ASSERT_TRUE(setup_.state.stores.organisations->create_organisation(o2, {}));
  UserRecord pla = new_user_record(NewUser{.id = "pla", .organisation_id = "o2", .email = "p@x.io",
                                           .display_name = "P", .identity = UserIdentity{"i", "pla"}},
                                   setup_.clock->now());
  pla.platform_admin = true;
  ASSERT_TRUE(setup_.state.stores.users->create_user(pla, {}));
  auto platform_admin = load_user_principal(setup_.state, std::nullopt, "o2", "pla");
  ASSERT_TRUE(platform_admin);
  auto refused = import_members_only_check(setup_.state, *platform_admin, "o1", "Imported", "", std::nullopt, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "only the organisation's own members import into it");
  // A platform administrator is still refused by createSpace, in its own words.
  auto by_create = create_space(setup_.state, *platform_admin, "o1", CreateWorkspace{.name = "X"});
  ASSERT_FALSE(by_create);
  EXPECT_EQ(by_create.error().message, "only the organisation's own members create spaces");

  // The caller rules of createSpace do not apply: a service identity may import.
  Principal key = owner();
  key.service_identity = ServiceIdentityDetails{};
  auto imported = import_members_only_check(setup_.state, key, "o1", " Imported ", "about", "#ABCDEF", true);
  ASSERT_TRUE(imported) << imported.error().message;
  EXPECT_EQ(imported->name, "Imported");
  EXPECT_EQ(imported->colour, "#abcdef");
  EXPECT_TRUE(imported->auto_join);
  EXPECT_EQ(imported->my_role, WorkspaceRole::Admin);
  auto by_key = create_space(setup_.state, key, "o1", CreateWorkspace{.name = "Y"});
  ASSERT_FALSE(by_key);
  EXPECT_EQ(by_key.error().message, "service identities don't create spaces");
  auto taken = import_members_only_check(setup_.state, owner(), "o1", "imported", "", std::nullopt, false);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().code, "name_taken");
}

TEST(DefaultChannelLanguage, OnlyAnExactCodeCounts) {
  const std::pair<std::optional<std::string>, Locale> cases[] = {
      {std::nullopt, Locale::En}, {"de", Locale::De}, {" DE ", Locale::De}, {"de-AT", Locale::En},
      {"hu", Locale::Hu},         {"", Locale::En},   {"xx", Locale::En},
  };
  for (const auto& [locale, language] : cases)
    EXPECT_EQ(default_channel_language(locale), language) << locale.value_or("(none)");
}

}  // namespace
}  // namespace rux
