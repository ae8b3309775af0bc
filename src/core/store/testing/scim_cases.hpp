// SCIM store cases: name claims held byte for byte until their holder releases them,
// the external-id index following a changed id, the activity log with the settings'
// last sync and its bound, group deletion with its memberships, grant changes keyed
// without the role, and verified domains across organisations.
#pragma once

#include <algorithm>

#include "core/store/scim_store.hpp"
#include "core/store/testing/store_cases.hpp"

namespace rux::store::testing {

template <class BackEnd>
class ScimCases : public StoreCasesTest<BackEnd> {
 protected:
  ScimStore& scim() { return *this->stores().scim; }

  static ScimUserRecord scim_user(std::string id, std::string name, std::optional<std::string> external) {
    return ScimUserRecord{.organisation_id = "o1", .user_id = std::move(id), .user_name = std::move(name),
                          .external_id = std::move(external)};
  }
  static ScimActivityRecord entry(std::string id, Timestamp at, std::string org = "o1") {
    ScimActivityRecord e;
    e.organisation_id = std::move(org);
    e.id = std::move(id);
    e.occurred_at = at;
    e.status = 201;
    return e;
  }
  std::vector<std::string> activity_ids(std::uint64_t limit) {
    std::vector<std::string> out;
    const auto entries = *scim().list_scim_activity("o1", limit);
    for (const auto& e : entries) out.push_back(e.id);
    return out;
  }
};

TYPED_TEST_SUITE_P(ScimCases);

TYPED_TEST_P(ScimCases, NameClaimsBelongToTheirFirstHolderUntilItReleasesThem) {
  auto& s = this->scim();
  struct Step {
    const char* what;  // claim or release
    const char* name;
    const char* holder;
    std::optional<std::string> answer;  // of a claim: the other holder
  };
  const Step steps[] = {
      {"claim", "ann", "u1", std::nullopt},
      {"claim", "ann", "u1", std::nullopt},  // again by its holder
      {"claim", "ann", "u2", "u1"},          // another holder is told the first
      {"claim", "Ann", "u2", std::nullopt},  // another key by its letters' case
      {"release", "ann", "u2", std::nullopt},  // not the holder: stays
      {"claim", "ann", "u3", "u1"},
      {"release", "ann", "u1", std::nullopt},
      {"claim", "ann", "u3", std::nullopt},
  };
  for (const auto& step : steps) {
    if (std::string_view(step.what) == "claim") {
      EXPECT_EQ(*s.claim_scim_user_name("o1", step.name, step.holder), step.answer) << step.name << step.holder;
      EXPECT_EQ(*s.claim_scim_group_name("o1", step.name, step.holder), step.answer) << step.name << step.holder;
    } else {
      ASSERT_TRUE(s.release_scim_user_name("o1", step.name, step.holder));
      ASSERT_TRUE(s.release_scim_group_name("o1", step.name, step.holder));
    }
  }
  EXPECT_EQ(*s.find_scim_user_by_name("o1", "ann"), "u3");
  EXPECT_EQ(*s.find_scim_user_by_name("o1", "Ann"), "u2");
  EXPECT_EQ(*s.find_scim_user_by_name("o2", "ann"), std::nullopt);
  EXPECT_EQ(*s.claim_scim_user_name("o2", "ann", "u9"), std::nullopt);  // per organisation
}

TYPED_TEST_P(ScimCases, TheExternalIdIndexFollowsTheRecordItWasGiven) {
  auto& s = this->scim();
  const auto first = this->scim_user("u1", "ann", "ext-1");
  ASSERT_TRUE(s.claim_scim_user_name("o1", "ann", "u1"));
  ASSERT_TRUE(s.put_scim_user(first, std::nullopt, this->events({"ev-1"})));
  EXPECT_TRUE(this->committed("ev-1"));

  // Without the previous record the old id keeps resolving; with it, it goes.
  ASSERT_TRUE(s.put_scim_user(this->scim_user("u1", "ann", "ext-2"), std::nullopt, {}));
  EXPECT_EQ(*s.find_scim_user_by_external_id("o1", "ext-1"), "u1");
  ASSERT_TRUE(s.put_scim_user(this->scim_user("u1", "ann", "ext-3"), this->scim_user("u1", "ann", "ext-1"), {}));
  EXPECT_EQ(*s.find_scim_user_by_external_id("o1", "ext-1"), std::nullopt);
  EXPECT_EQ(*s.find_scim_user_by_external_id("o1", "ext-2"), "u1");
  EXPECT_EQ(*s.find_scim_user_by_external_id("o1", "ext-3"), "u1");

  // ext-2 moves to u2; deleting u1 with ext-2 leaves u2's entry, and drops u1's claim.
  ASSERT_TRUE(s.put_scim_user(this->scim_user("u2", "bob", "ext-2"), std::nullopt, {}));
  ASSERT_TRUE(s.delete_scim_user(this->scim_user("u1", "ann", "ext-2"), this->events({"ev-2"})));
  EXPECT_TRUE(this->committed("ev-2"));
  EXPECT_EQ(*s.find_scim_user_by_external_id("o1", "ext-2"), "u2");
  EXPECT_EQ(*s.get_scim_user("o1", "u1"), std::nullopt);
  EXPECT_EQ(*s.find_scim_user_by_name("o1", "ann"), std::nullopt);
  const auto users = *s.list_scim_users("o1");
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].user_id, "u2");
}

TYPED_TEST_P(ScimCases, ActivitySetsTheLastSyncAndKeepsTheNewestThousandEntries) {
  auto& s = this->scim();
  const Timestamp at{1'800'000'000, 0};
  ASSERT_TRUE(s.record_scim_activity("o1", at, "invalidValue", this->entry("a", at)));
  auto settings = **s.get_scim_settings("o1");
  EXPECT_FALSE(settings.enabled);
  EXPECT_EQ(settings.updated_at, this->t_);  // made by the store, now
  EXPECT_EQ(settings.last_sync_at, at);
  EXPECT_EQ(settings.last_sync_error, "invalidValue");

  const Timestamp later = at.plus_nanos(1);
  ASSERT_TRUE(s.record_scim_activity("o1", later, std::nullopt, this->entry("c", at)));
  ASSERT_TRUE(s.record_scim_activity("o1", later, std::nullopt, this->entry("b", at)));
  settings = **s.get_scim_settings("o1");
  EXPECT_EQ(settings.last_sync_at, later);
  EXPECT_EQ(settings.last_sync_error, std::nullopt);
  EXPECT_EQ(settings.updated_at, this->t_);
  EXPECT_EQ(this->activity_ids(10), (std::vector<std::string>{"c", "b", "a"}));  // equal times: id descending
  EXPECT_EQ(this->activity_ids(1), (std::vector<std::string>{"c"}));
  EXPECT_TRUE(this->activity_ids(0).empty());

  // Past the bound the oldest entries go, whatever order they arrived in.
  for (int i = 0; i < 1000; ++i) {
    const std::string id = "n" + std::to_string(1000 + i);
    ASSERT_TRUE(s.record_scim_activity("o1", later, std::nullopt, this->entry(id, later.plus_nanos(i))));
  }
  const auto kept = this->activity_ids(5000);
  EXPECT_EQ(kept.size(), kScimActivityKept);
  EXPECT_EQ(kept.front(), "n1999");
  EXPECT_EQ(kept.back(), "n1000");
  EXPECT_TRUE(s.list_scim_activity("o2", 10)->empty());
}

TYPED_TEST_P(ScimCases, GroupsTheirMembersAndGrants) {
  auto& s = this->scim();
  for (const auto& [org, group] : {std::pair{"o1", "g1"}, std::pair{"o1", "g2"}, std::pair{"o2", "g1"}}) {
    ASSERT_TRUE(s.put_scim_group(ScimGroupRecord{.organisation_id = org, .group_id = group, .display_name = "Eng", .external_id = std::nullopt}, {}));
    ASSERT_TRUE(s.update_scim_group_members(org, group, std::vector<std::string>{"u2", "u1"}, {}, {}));
  }
  // Removals first, then additions.
  ASSERT_TRUE(s.update_scim_group_members("o1", "g1", std::vector<std::string>{"u3"},
                                          std::vector<std::string>{"u1", "u3"}, this->events({"ev-m"})));
  EXPECT_TRUE(this->committed("ev-m"));
  EXPECT_EQ(*s.list_scim_group_members("o1", "g1"), (std::vector<std::string>{"u2", "u3"}));
  EXPECT_EQ(*s.list_scim_user_groups("o1", "u2"), (std::vector<std::string>{"g1", "g2"}));

  ASSERT_TRUE(s.claim_scim_group_name("o1", "Eng", "g1"));
  ASSERT_TRUE(s.delete_scim_group(ScimGroupRecord{.organisation_id = "o1", .group_id = "g1", .display_name = "Eng", .external_id = std::nullopt},
                                  this->events({"ev-g"})));
  EXPECT_TRUE(this->committed("ev-g"));
  EXPECT_EQ(*s.get_scim_group("o1", "g1"), std::nullopt);
  EXPECT_TRUE(s.list_scim_group_members("o1", "g1")->empty());
  EXPECT_EQ(*s.list_scim_group_members("o1", "g2"), (std::vector<std::string>{"u1", "u2"}));
  EXPECT_EQ(*s.list_scim_group_members("o2", "g1"), (std::vector<std::string>{"u1", "u2"}));
  EXPECT_EQ(*s.claim_scim_group_name("o1", "Eng", "g9"), std::nullopt);  // released with the group

  const AccessGrant admin{"o1", "u1", "s1", "g1", "admin"};
  const AccessGrant manual{"o1", "u1", "s1", "manual", "editor"};
  const AccessGrant org_role{"o1", "u1", std::string(kOrganisationTarget), "g2", "member"};
  ASSERT_TRUE(s.apply_access_grant_changes(std::vector{admin, manual, org_role}, {}, {}));
  AccessGrant viewer = admin;
  viewer.role = "viewer";
  AccessGrant manual_admin = manual;
  manual_admin.role = "admin";
  // A removal matches whatever role is stored; a key in both lists ends up put.
  ASSERT_TRUE(s.apply_access_grant_changes(std::vector{manual_admin}, std::vector{viewer, manual},
                                           this->events({"ev-gr"})));
  EXPECT_TRUE(this->committed("ev-gr"));
  EXPECT_EQ(*s.list_user_access_grants("o1", "u1"), (std::vector<AccessGrant>{org_role, manual_admin}));
  EXPECT_TRUE(s.list_user_access_grants("o1", "u2")->empty());
  EXPECT_EQ(s.list_access_grants("o1")->size(), 2u);
}

TYPED_TEST_P(ScimCases, OnlyVerifiedDomainsFindTheirOrganisations) {
  auto& s = this->scim();
  auto domain = [&](const char* org, const char* name, bool verified) {
    OrganisationDomainRecord d;
    d.organisation_id = org;
    d.domain = name;
    d.created_at = this->t_;
    if (verified) d.verified_at = this->t_;
    return d;
  };
  for (const auto& d : {domain("o1", "b.io", true), domain("o1", "a.io", false), domain("o2", "b.io", true),
                        domain("o3", "b.io", false)}) {
    ASSERT_TRUE(s.put_organisation_domain(d, {}));
  }
  auto orgs = *s.find_verified_domain_organisations("b.io");
  std::sort(orgs.begin(), orgs.end());
  EXPECT_EQ(orgs, (std::vector<std::string>{"o1", "o2"}));
  EXPECT_TRUE(s.find_verified_domain_organisations("a.io")->empty());
  const auto listed = *s.list_organisation_domains("o1");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].domain, "a.io");

  ASSERT_TRUE(s.delete_organisation_domain(domain("o1", "b.io", true), this->events({"ev-d"})));
  ASSERT_TRUE(s.delete_organisation_domain(domain("o9", "x.io", true), this->events({"ev-x"})));
  EXPECT_TRUE(this->committed("ev-d"));
  EXPECT_TRUE(this->committed("ev-x"));  // a missing domain still records its events
  EXPECT_EQ(*s.find_verified_domain_organisations("b.io"), (std::vector<std::string>{"o2"}));
}

REGISTER_TYPED_TEST_SUITE_P(ScimCases, NameClaimsBelongToTheirFirstHolderUntilItReleasesThem,
                            TheExternalIdIndexFollowsTheRecordItWasGiven,
                            ActivitySetsTheLastSyncAndKeepsTheNewestThousandEntries, GroupsTheirMembersAndGrants,
                            OnlyVerifiedDomainsFindTheirOrganisations);

}  // namespace rux::store::testing
