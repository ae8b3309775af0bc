// Presence, the service-instance registry with its release levels, app approvals with
// their target asks, and AI settings, in memory.
#include <gtest/gtest.h>

#include "core/store/ai_settings_store.hpp"
#include "core/store/app_approval_store.hpp"
#include "core/store/people_extra_store.hpp"
#include "core/store/presence_store.hpp"
#include "core/store/testing/store_cases.hpp"

namespace rux::store::memory {
namespace {

class SmallTablesTest : public ::testing::Test {
 protected:
  static OutboxEvent event(std::string id) { return testing::mailed_event(std::move(id)); }
  bool committed(const std::string& id) { return testing::email_committed(stores_, id); }
  void advance_seconds(std::int64_t s) { clock_->advance_nanos(s * 1'000'000'000); }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  Stores stores_ = Stores::in_memory(clock_, clock_);
};

// ---- presence ----

std::string clients(const std::vector<PresenceEntry>& entries) {
  std::string out;
  for (const PresenceEntry& e : entries) out += e.user_id + "/" + e.client_id + " ";
  return out;
}

TEST_F(SmallTablesTest, PresenceLivesFor150SecondsAfterTheLastPut) {
  PresenceStore& presence = *stores_.presence;
  ASSERT_TRUE(presence.put_presence({"o1", "u1", "tab", ClientPresence::Active}));
  advance_seconds(149);
  EXPECT_EQ(clients(*presence.list_user_presence("o1", "u1")), "u1/tab ");
  EXPECT_EQ(clients(*presence.list_organisation_presence("o1")), "u1/tab ");
  advance_seconds(1);
  EXPECT_EQ(clients(*presence.list_user_presence("o1", "u1")), "");
  EXPECT_EQ(clients(*presence.list_organisation_presence("o1")), "");

  // A put renews: its state replaces the old one and its 150 seconds start again.
  ASSERT_TRUE(presence.put_presence({"o1", "u1", "tab", ClientPresence::Away}));
  advance_seconds(100);
  ASSERT_TRUE(presence.put_presence({"o1", "u1", "tab", ClientPresence::Active}));
  advance_seconds(149);
  auto live = *presence.list_user_presence("o1", "u1");
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0].state, ClientPresence::Active);
}

TEST_F(SmallTablesTest, PresenceIsPerClientAndPerOrganisation) {
  PresenceStore& presence = *stores_.presence;
  for (const PresenceEntry& e : {PresenceEntry{"o1", "u2", "b", ClientPresence::Away},
                                 PresenceEntry{"o1", "u1", "phone", ClientPresence::Away},
                                 PresenceEntry{"o1", "u1", "", ClientPresence::Active},  // an empty client id is a key
                                 PresenceEntry{"o2", "u1", "tab", ClientPresence::Active}}) {
    ASSERT_TRUE(presence.put_presence(e));
  }
  EXPECT_EQ(clients(*presence.list_user_presence("o1", "u1")), "u1/ u1/phone ");
  EXPECT_EQ(clients(*presence.list_organisation_presence("o1")), "u1/ u1/phone u2/b ");
  ASSERT_TRUE(presence.remove_presence("o1", "u1", "phone"));
  ASSERT_TRUE(presence.remove_presence("o1", "u1", "never"));
  EXPECT_EQ(clients(*presence.list_user_presence("o1", "u1")), "u1/ ");
  ASSERT_TRUE(presence.remove_user_presence("o1", "u1"));
  EXPECT_EQ(clients(*presence.list_organisation_presence("o1")), "u2/b ");
  EXPECT_EQ(clients(*presence.list_organisation_presence("o2")), "u1/tab ");

  // Hidden people, per organisation.
  EXPECT_FALSE(*presence.is_presence_hidden("o1", "u1"));
  ASSERT_TRUE(presence.set_presence_hidden("o1", "u1", false));  // never hid: no error
  for (const char* user : {"u3", "u1", "u3"}) ASSERT_TRUE(presence.set_presence_hidden("o1", user, true));
  ASSERT_TRUE(presence.set_presence_hidden("o2", "u9", true));
  EXPECT_TRUE(*presence.is_presence_hidden("o1", "u1"));
  EXPECT_FALSE(*presence.is_presence_hidden("o2", "u1"));
  EXPECT_EQ(*presence.list_presence_hidden_users("o1"), (std::vector<std::string>{"u1", "u3"}));
  ASSERT_TRUE(presence.set_presence_hidden("o1", "u1", false));
  EXPECT_EQ(*presence.list_presence_hidden_users("o1"), (std::vector<std::string>{"u3"}));
  EXPECT_EQ(clients(*presence.list_organisation_presence("o1")), "u2/b ");  // hiding leaves entries alone
}

TEST_F(SmallTablesTest, RemovingAPersonTakesExpiredEntriesToo) {
  PresenceStore& presence = *stores_.presence;
  ASSERT_TRUE(presence.put_presence({"o1", "u1", "old", ClientPresence::Active}));
  advance_seconds(200);
  ASSERT_TRUE(presence.remove_user_presence("o1", "u1"));
  // Were the expired entry still stored, a clock that went back would show it again.
  clock_->advance_nanos(-200'000'000'000);
  EXPECT_EQ(clients(*presence.list_user_presence("o1", "u1")), "");
}

// ---- service instances and release levels ----

TEST_F(SmallTablesTest, ServiceInstancesAreListedWhileRegistered) {
  PeopleExtraStore& registry = *stores_.people_extra;
  EXPECT_TRUE(registry.list_service_instances()->empty());
  EXPECT_TRUE(registry.list_release_levels()->empty());
  auto instance = [](ServiceKind kind, std::string id, std::int32_t level = 1) {
    ServiceInstance i;
    i.service = kind;
    i.instance_id = std::move(id);
    i.level = level;
    return i;
  };
  const Duration minute = std::chrono::seconds(60);
  for (const ServiceInstance& i : {instance(ServiceKind::Sandbox, "a"), instance(ServiceKind::Api, "b"),
                                   instance(ServiceKind::Api, "ab"), instance(ServiceKind::Jobs, "a"),
                                   instance(ServiceKind::Api, "a")}) {
    ASSERT_TRUE(registry.put_service_instance(i, minute));
  }
  ASSERT_TRUE(registry.put_service_instance(instance(ServiceKind::Api, "gone"), Duration{}));
  ASSERT_TRUE(registry.put_service_instance(instance(ServiceKind::Jobs, "a", 7), minute));  // replaces
  // A time to live too long to add keeps the instance registered rather than never.
  ASSERT_TRUE(registry.put_service_instance(instance(ServiceKind::Jobs, "long"), Duration{~std::uint64_t{0}, 0}));
  auto listed = [&] {
    const auto instances = registry.list_service_instances();
    std::string out;
    for (const auto& i : instances.value()) {
      out += std::string(service_kind_text(i.service)) + ":" + i.instance_id + ":" + std::to_string(i.level) + " ";
    }
    return out;
  };
  EXPECT_EQ(listed(), "rux-api:a:1 rux-api:ab:1 rux-api:b:1 rux-jobs:a:7 rux-jobs:long:1 rux-sandbox:a:1 ");

  ASSERT_TRUE(registry.remove_service_instance(ServiceKind::Api, "ab"));
  ASSERT_TRUE(registry.remove_service_instance(ServiceKind::Api, "never"));
  advance_seconds(60);  // exactly at the expiry: no longer listed
  EXPECT_EQ(listed(), "rux-jobs:long:1 ");
  ASSERT_TRUE(registry.put_service_instance(instance(ServiceKind::Api, "a"), minute));
  EXPECT_EQ(listed(), "rux-api:a:1 rux-jobs:long:1 ");
}

TEST_F(SmallTablesTest, TheFirstRecordOfAReleaseLevelStays) {
  PeopleExtraStore& registry = *stores_.people_extra;
  for (const ReleaseLevel& level : {ReleaseLevel{2, "two", std::nullopt}, ReleaseLevel{-1, "minus", std::nullopt},
                                    ReleaseLevel{0, "zero", Timestamp{5, 0}},
                                    ReleaseLevel{2, "second two", Timestamp{9, 0}}}) {
    ASSERT_TRUE(registry.add_release_level(level));
  }
  EXPECT_EQ(*registry.list_release_levels(),
            (std::vector<ReleaseLevel>{{-1, "minus", std::nullopt}, {0, "zero", Timestamp{5, 0}},
                                       {2, "two", std::nullopt}}));
}

// ---- app approvals and AI settings ----

AppApprovalRecord approval(std::string org, std::string space, std::string app, std::string hash = "h") {
  AppApprovalRecord a;
  a.organisation_id = std::move(org);
  a.workspace_id = std::move(space);
  a.app_id = std::move(app);
  a.snapshot_hash = std::move(hash);
  return a;
}

TEST_F(SmallTablesTest, ApprovalsAreKeptPerSpaceAndDeletedWithTheirEvents) {
  AppApprovalStore& approvals = *stores_.app_approvals;
  for (const AppApprovalRecord& a : {approval("o1", "s1", "a1"), approval("o1", "s1", "a2"),
                                     approval("o1", "s2", "a1"), approval("o2", "s1", "a1")}) {
    ASSERT_TRUE(approvals.put_app_approval(a, {}));
  }
  ASSERT_TRUE(approvals.put_app_approval(approval("o1", "s1", "a1", "h2"), std::vector{event("put")}));
  EXPECT_TRUE(committed("put"));
  EXPECT_EQ((*approvals.get_app_approval("o1", "s1", "a1"))->snapshot_hash, "h2");

  auto listed = *approvals.list_app_approvals("o1", "s1");
  std::vector<std::string> apps;
  for (const auto& a : listed) {
    EXPECT_EQ(a.organisation_id + "/" + a.workspace_id, "o1/s1");
    apps.push_back(a.app_id);
  }
  std::sort(apps.begin(), apps.end());  // no defined order
  EXPECT_EQ(apps, (std::vector<std::string>{"a1", "a2"}));

  // Deleting records its events also when there was nothing to delete.
  ASSERT_TRUE(approvals.delete_app_approval("o1", "s1", "a9", std::vector{event("del-none")}));
  EXPECT_TRUE(committed("del-none"));
  ASSERT_TRUE(approvals.delete_app_approval("o1", "s1", "a2", std::vector{event("del")}));
  EXPECT_EQ(*approvals.get_app_approval("o1", "s1", "a2"), std::nullopt);
}

TEST_F(SmallTablesTest, TargetAsksAreSetsOfIdsRemovedWithTheirSpace) {
  AppApprovalStore& approvals = *stores_.app_approvals;
  for (const char* ask : {"ask-b", "ask-a", "ask-b"}) ASSERT_TRUE(approvals.add_target_ask("o1", "s1", "app:x", ask));
  ASSERT_TRUE(approvals.add_target_ask("o1", "s2", "app:x", "ask-c"));
  ASSERT_TRUE(approvals.put_app_approval(approval("o1", "s1", "x"), {}));
  ASSERT_TRUE(approvals.put_app_approval(approval("o1", "s2", "x"), {}));
  EXPECT_EQ(*approvals.list_target_asks("o1", "s1", "app:x"), (std::vector<std::string>{"ask-a", "ask-b"}));
  EXPECT_TRUE(approvals.list_target_asks("o2", "s1", "app:x")->empty());

  ASSERT_TRUE(approvals.remove_target_ask("o1", "s1", "app:x", "ask-a"));
  ASSERT_TRUE(approvals.remove_target_ask("o1", "s1", "app:x", "ask-a"));
  ASSERT_TRUE(approvals.remove_target_ask("o1", "s1", "nothing", "ask-a"));
  ASSERT_TRUE(approvals.remove_target_ask("o1", "s1", "app:x", "ask-b"));
  EXPECT_TRUE(approvals.list_target_asks("o1", "s1", "app:x")->empty());

  ASSERT_TRUE(approvals.add_target_ask("o1", "s1", "app:x", "ask-d"));
  ASSERT_TRUE(approvals.delete_space_approvals("o1", "s1"));
  EXPECT_TRUE(approvals.list_target_asks("o1", "s1", "app:x")->empty());
  EXPECT_TRUE(approvals.list_app_approvals("o1", "s1")->empty());
  EXPECT_EQ(*approvals.list_target_asks("o1", "s2", "app:x"), (std::vector<std::string>{"ask-c"}));
  EXPECT_EQ(approvals.list_app_approvals("o1", "s2")->size(), 1u);
}

TEST_F(SmallTablesTest, AiSettingsAreReplacedWhole) {
  AiSettingsStore& settings = *stores_.ai_settings;
  EXPECT_EQ(*settings.get_ai_settings("o1"), std::nullopt);
  AiSettingsRecord first;
  first.providers = {{AgentProvider::Anthropic, true}, {AgentProvider::Openai, false}};
  first.updated_by = "u1";
  AiSettingsRecord second;
  second.eu_only = true;
  second.updated_by = "u2";
  ASSERT_TRUE(settings.put_ai_settings("o1", first, std::vector{event("one")}));
  ASSERT_TRUE(settings.put_ai_settings("o1", second, std::vector{event("two")}));
  EXPECT_EQ(*settings.get_ai_settings("o1"), second);
  EXPECT_TRUE(committed("one") && committed("two"));
  EXPECT_EQ(*settings.get_ai_settings("o2"), std::nullopt);
}

}  // namespace
}  // namespace rux::store::memory
