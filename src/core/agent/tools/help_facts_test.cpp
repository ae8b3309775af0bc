// The facts and the role the help tools receive with a call.
#include <gtest/gtest.h>

#include "core/agent/tools/help_facts.hpp"
#include "core/identity/principal.hpp"
#include "core/identity/testing/hosted_setup.hpp"
#include "core/store/workspace_store.hpp"

namespace rux::tools {
namespace {

std::optional<bool> fact(const HelpFacts& f, std::string_view key) {
  for (const auto& [k, v] : f.facts)
    if (k == key) return v;
  return std::nullopt;
}

HelpFactInputs every_switch_on() {
  HelpFactInputs in;
  in.people_gate_open = in.channels_gate_open = in.asks_gate_open = in.chat_mirror_available = true;
  in.workflows = in.workflows_connections = in.workflows_authoring = in.workflows_extended = in.workflows_paths = true;
  in.inbound_email = in.inbound_email_domain = in.collections = true;
  in.sandbox.state = SandboxStatus::State::Available;
  in.billing_configured = true;
  in.plan_for_chat_integrations = std::optional<billing::PlanId>(billing::PlanId::Business);
  in.plan_for_scim = std::optional<billing::PlanId>(billing::PlanId::Business);
  in.integration_teams = true;
  return in;
}

TEST(HelpFacts, FactsFollowTheirChecksInCatalogueOrder) {
  const HelpFacts hosted = help_facts_from(every_switch_on());
  ASSERT_EQ(hosted.facts.size(), 31u);
  for (std::size_t i = 0; i < hosted.facts.size(); ++i) EXPECT_EQ(hosted.facts[i].first, help_fact_catalogue()[i].key);
  EXPECT_EQ(fact(hosted, "workflows_paths"), true);
  EXPECT_EQ(fact(hosted, "scim"), true);
  EXPECT_EQ(fact(hosted, "integrations"), true);
  EXPECT_EQ(fact(hosted, "integration_teams"), true);
  EXPECT_EQ(fact(hosted, "integration_slack"), false);
  EXPECT_EQ(fact(hosted, "plan_chat_integrations"), true);
  EXPECT_EQ(fact(hosted, "plan_scim"), false);  // Business is not Enterprise
  EXPECT_TRUE(hosted.notes.empty());

  // The Local organisation: flows, collections and SCIM are off whatever the switches
  // say, while e-mail triggers depend on their switches and domain only.
  HelpFactInputs local_in = every_switch_on();
  local_in.local_identity = true;
  const HelpFacts local = help_facts_from(local_in);
  for (const char* off : {"workflows", "workflows_connections", "workflows_authoring", "workflows_extended",
                          "workflows_paths", "collections", "scim"})
    EXPECT_EQ(fact(local, off), false) << off;
  EXPECT_EQ(fact(local, "inbound_email"), true);

  // Without billing both plan facts hold; a failed billing read leaves its fact out.
  HelpFactInputs unbilled = every_switch_on();
  unbilled.billing_configured = false;
  unbilled.plan_for_chat_integrations = std::optional<billing::PlanId>();
  unbilled.plan_for_scim.reset();
  const HelpFacts free = help_facts_from(unbilled);
  EXPECT_EQ(fact(free, "plan_chat_integrations"), true);
  EXPECT_EQ(fact(free, "plan_scim"), std::nullopt);
}

TEST(HelpFacts, AnUnavailableSandboxComesLastBeforeThePlansWithItsNote) {
  HelpFactInputs in = every_switch_on();
  in.sandbox = SandboxStatus{SandboxStatus::State::Unavailable, SandboxUnavailable::Swap};
  const HelpFacts f = help_facts_from(in);
  ASSERT_EQ(f.facts.size(), 31u);
  EXPECT_EQ(f.facts[28], (std::pair<std::string, bool>{"sandbox", false}));
  EXPECT_EQ(f.facts[29].first, "plan_chat_integrations");
  ASSERT_EQ(f.notes.size(), 1u);
  EXPECT_EQ(f.notes[0].second, "the sandbox's isolation check fails: the sandbox nodes use swap");

  in.sandbox = SandboxStatus{SandboxStatus::State::Unavailable, std::nullopt};
  EXPECT_EQ(help_facts_from(in).notes[0].second, std::nullopt);
  in.sandbox = SandboxStatus{};  // not offered: off, with no note
  EXPECT_TRUE(help_facts_from(in).notes.empty());
}

TEST(HelpFacts, SettingAFactReplacesItsEntries) {
  HelpFacts f;
  set_help_fact(f, "billing", true);
  set_help_fact(f, "members", true);
  set_help_fact(f, "billing", false);
  EXPECT_EQ(f.facts, (std::vector<std::pair<std::string, bool>>{{"members", true}, {"billing", false}}));
  note_sandbox_unavailable(f, "why");
  set_help_fact(f, "sandbox", true);
  EXPECT_TRUE(f.notes.empty());
  set_help_fact(f, "no_such_fact", true);
  set_help_fact(f, "members", false);
  EXPECT_EQ(f.facts, (std::vector<std::pair<std::string, bool>>{{"billing", false}, {"sandbox", true}, {"members", false}}));
}

TEST(HelpFacts, RoleOfTheAsker) {
  rux::testing::HostedSetup hosted;
  WorkspaceMemberRecord m;
  m.organisation_id = "o1";
  m.workspace_id = "w1";
  m.user_id = "u2";
  m.workspace_role = WorkspaceRole::Admin;
  ASSERT_TRUE(hosted.state.stores.workspaces->put_members(std::vector{m}, {}, {}));

  Principal member;
  member.user.id = "u2";
  member.user.organisation_id = "o1";
  member.user.role = UserRole::Member;
  const HelpRole space_admin = help_role(hosted.state, member, std::string("w1"));
  EXPECT_EQ(space_admin.space_role, WorkspaceRole::Admin);
  EXPECT_TRUE(space_admin.admin);
  const HelpRole elsewhere = help_role(hosted.state, member, std::string("w2"));
  EXPECT_FALSE(elsewhere.space_role);
  EXPECT_FALSE(elsewhere.admin);

  Principal owner = member;
  owner.user.id = "u1";
  owner.user.role = UserRole::Owner;
  EXPECT_TRUE(help_role(hosted.state, owner, std::nullopt).admin);
  Principal service = owner;
  service.service_identity = ServiceIdentityDetails{};
  EXPECT_FALSE(help_role(hosted.state, service, std::nullopt).admin);
}

}  // namespace
}  // namespace rux::tools
