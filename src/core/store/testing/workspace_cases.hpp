// Space and member cases over every back end: name claims under the name key, the claim
// moving with a rename, the stale update, the three guarded deletion steps with their
// events, the default space, member pages and counts, and the memberships that go with
// a purged space or a deleted user. A refused write commits none of its events.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/store/organisation_store.hpp"
#include "core/store/testing/store_cases.hpp"
#include "core/store/user_store.hpp"
#include "core/store/workspace_store.hpp"

namespace rux::store::testing {

template <class BackEnd>
class WorkspaceCases : public StoreCasesTest<BackEnd> {
 protected:
  WorkspaceStore& spaces() { return *this->stores().workspaces; }

  WorkspaceRecord space(std::string id, std::string name, std::string org = "o1") const {
    WorkspaceRecord w;
    w.organisation_id = std::move(org);
    w.id = std::move(id);
    w.name = std::move(name);
    w.colour = "#1a7f4b";
    w.revision = 1;
    w.created_by = "u1";
    w.created_at = this->t_;
    w.updated_at = this->t_;
    return w;
  }
  WorkspaceMemberRecord member(std::string space_id, std::string user_id,
                               MemberType type = MemberType::User) const {
    WorkspaceMemberRecord m;
    m.organisation_id = "o1";
    m.workspace_id = std::move(space_id);
    m.user_id = std::move(user_id);
    m.workspace_role = WorkspaceRole::Editor;
    m.joined_at = this->t_;
    m.updated_at = this->t_;
    m.member_type = type;
    return m;
  }
  // The space as the deletion sweep would mark it: the next revision, deleted now.
  WorkspaceRecord marked(WorkspaceRecord w, Timestamp purge_after) const {
    w.revision += 1;
    w.updated_at = this->t_.plus_seconds(5);
    w.deletion = WorkspaceDeletion{this->t_.plus_seconds(5), "u1", purge_after, true};
    return w;
  }

  void create(const WorkspaceRecord& w, std::vector<WorkspaceMemberRecord> members = {}) {
    auto created = spaces().create_workspace(w, members, {});
    ASSERT_TRUE(created) << created.error().chain_text();
  }
  WorkspaceRecord stored(std::string_view id, std::string_view org = "o1") {
    auto w = spaces().get_workspace(org, id);
    EXPECT_TRUE(w && *w) << id;
    return w && *w ? **w : WorkspaceRecord{};
  }
  bool exists(std::string_view id) { return spaces().get_workspace("o1", id)->has_value(); }
  std::string conflict_of(const StoreResult<void>& outcome) {
    EXPECT_FALSE(outcome);
    return outcome ? "" : std::string(outcome.error().conflict_name());
  }
  std::string member_ids(std::string_view space_id) {
    auto page = spaces().list_members("o1", space_id, PageRequest{std::nullopt, 100});
    EXPECT_TRUE(page);
    std::string ids;
    for (const auto& m : page->items) ids += m.user_id + " ";
    return ids;
  }
};

TYPED_TEST_SUITE_P(WorkspaceCases);

TYPED_TEST_P(WorkspaceCases, NamesConflictByTheirKey) {
  ASSERT_TRUE(this->spaces().create_workspace(this->space("w1", "Café Plans"), {}, this->events({"ev-1"})));
  EXPECT_TRUE(this->committed("ev-1"));

  struct Case {
    const char* name;
    const char* org;
    bool conflicts;
  };
  const Case cases[] = {
      {"café plans", "o1", true},
      {"CAFÉ PLANS", "o1", true},
      {"Cafe\u0301 Plans", "o1", true},  // decomposed é
      {"CAFE\u0301 PLANS", "o1", true},
      {"Cafe Plans", "o1", false},
      {"Café Plans ", "o1", false},  // nothing is trimmed
      {"Café Plans", "o2", false},   // another organisation
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = "x" + std::to_string(++n);
    const std::string ev = "ev-x" + std::to_string(n);
    auto created = this->spaces().create_workspace(this->space(id, c.name, c.org), std::vector{this->member(id, "u1")},
                                                   this->events({ev.c_str()}));
    if (c.conflicts) {
      EXPECT_EQ(this->conflict_of(created), "space name") << c.name;
      EXPECT_FALSE(*this->spaces().get_workspace(c.org, id)) << c.name;
      EXPECT_FALSE(*this->spaces().get_member("o1", id, "u1")) << c.name;
    } else {
      EXPECT_TRUE(created) << c.name;
    }
    EXPECT_EQ(this->committed(ev), !c.conflicts) << c.name;
  }

  // Creating again under its own id and name replaces the record.
  WorkspaceRecord again = this->space("w1", "Café Plans");
  again.description = "second";
  this->create(again);
  EXPECT_EQ(this->stored("w1").description, "second");
}

TYPED_TEST_P(WorkspaceCases, TheClaimFollowsTheName) {
  this->create(this->space("w1", "Alpha"));
  this->create(this->space("w2", "Beta"));

  // A rename to a name another space holds changes nothing.
  WorkspaceRecord to_beta = this->space("w1", "BETA");
  to_beta.revision = 2;
  EXPECT_EQ(this->conflict_of(this->spaces().update_workspace(to_beta, "Alpha", this->events({"ev-1"}))), "space name");
  EXPECT_FALSE(this->committed("ev-1"));
  EXPECT_EQ(this->stored("w1").name, "Alpha");
  EXPECT_EQ(this->conflict_of(this->spaces().create_workspace(this->space("w9", "alpha"), {}, {})), "space name");

  // A rename given no previous name still frees the old name and claims the new one.
  WorkspaceRecord to_gamma = this->space("w1", "Gamma");
  to_gamma.revision = 2;
  ASSERT_TRUE(this->spaces().update_workspace(to_gamma, std::nullopt, this->events({"ev-2"})));
  EXPECT_TRUE(this->committed("ev-2"));
  EXPECT_EQ(this->conflict_of(this->spaces().create_workspace(this->space("w9", "gamma"), {}, {})), "space name");
  this->create(this->space("w3", "alpha"));

  // A change of case only keeps the claim.
  WorkspaceRecord upper = this->space("w1", "GAMMA");
  upper.revision = 3;
  ASSERT_TRUE(this->spaces().update_workspace(upper, "Gamma", {}));
  EXPECT_EQ(this->conflict_of(this->spaces().create_workspace(this->space("w9", "Gamma"), {}, {})), "space name");
}

TYPED_TEST_P(WorkspaceCases, AStaleUpdateIsRefused) {
  this->create(this->space("w1", "Alpha"));
  WorkspaceRecord first = this->space("w1", "Renamed");
  first.revision = 2;
  ASSERT_TRUE(this->spaces().update_workspace(first, "Alpha", {}));

  // A second writer who read revision 1 too, and a repeat of the applied write.
  for (const char* name : {"Other", "Renamed"}) {
    WorkspaceRecord late = this->space("w1", name);
    late.revision = 2;
    EXPECT_EQ(this->conflict_of(this->spaces().update_workspace(late, "Alpha", this->events({"ev-late"}))),
              "space changed")
        << name;
  }
  EXPECT_FALSE(this->committed("ev-late"));
  EXPECT_EQ(this->stored("w1").name, "Renamed");
  this->create(this->space("w2", "Other"));  // the refused rename claimed nothing
}

TYPED_TEST_P(WorkspaceCases, AnUpdateNeverClearsADeletion) {
  const WorkspaceRecord w = this->space("w1", "Alpha");
  this->create(w);
  const WorkspaceRecord deleted = this->marked(w, this->t_.plus_seconds(3600));
  ASSERT_TRUE(*this->spaces().mark_workspace_deleted(deleted, 1, {}));

  WorkspaceRecord update = this->space("w1", "Alpha");
  update.revision = 3;
  update.description = "edited";
  ASSERT_TRUE(this->spaces().update_workspace(update, std::nullopt, {}));
  EXPECT_EQ(this->stored("w1").deletion, deleted.deletion);
  EXPECT_EQ(this->stored("w1").description, "edited");
}

TYPED_TEST_P(WorkspaceCases, MarkingDeletedComparesTheRevision) {
  WorkspaceRecord w = this->space("w1", "Alpha");
  this->create(w);
  // Someone edits the description after the sweep read the space: the marking keeps it.
  WorkspaceRecord edited = w;
  edited.description = "edited meanwhile";
  edited.revision = 1;
  this->create(edited);

  const WorkspaceRecord deleted = this->marked(w, this->t_.plus_seconds(3600));
  WorkspaceRecord unmarked = deleted;
  unmarked.deletion.reset();

  struct Case {
    const char* what;
    std::string id;
    WorkspaceRecord record;
    std::int64_t expected_revision;
    bool applied;
  };
  WorkspaceRecord missing = deleted;
  missing.id = "w9";
  const Case before[] = {
      {"stale revision", "ev-stale", deleted, 0, false},
      {"no deletion", "ev-none", unmarked, 1, false},
      {"missing space", "ev-missing", missing, 1, false},
      {"applied", "ev-mark", deleted, 1, true},
      {"exact repeat", "ev-repeat", deleted, 1, true},
      {"repeat with any revision expected", "ev-repeat2", deleted, 7, true},
  };
  for (const Case& c : before) {
    auto marked = this->spaces().mark_workspace_deleted(c.record, c.expected_revision, this->events({c.id.c_str()}));
    ASSERT_TRUE(marked) << c.what;
    EXPECT_EQ(*marked, c.applied) << c.what;
  }
  // Only the marking that wrote recorded its events.
  for (const char* ev : {"ev-stale", "ev-none", "ev-missing", "ev-repeat", "ev-repeat2"})
    EXPECT_FALSE(this->committed(ev)) << ev;
  EXPECT_TRUE(this->committed("ev-mark"));

  WorkspaceRecord expected = edited;
  expected.revision = deleted.revision;
  expected.updated_at = deleted.updated_at;
  expected.deletion = deleted.deletion;
  EXPECT_EQ(this->stored("w1"), expected);

  // Another marking of the deleted space is not a repeat.
  WorkspaceRecord other = this->marked(w, this->t_.plus_seconds(7200));
  EXPECT_FALSE(*this->spaces().mark_workspace_deleted(other, 1, this->events({"ev-other"})));
  EXPECT_FALSE(this->committed("ev-other"));
  EXPECT_EQ(this->stored("w1"), expected);
}

TYPED_TEST_P(WorkspaceCases, DeletionsAreListedAcrossOrganisations) {
  const Timestamp purge = this->t_.plus_seconds(3600);
  for (const WorkspaceRecord& w : {this->space("w2", "B", "o2"), this->space("w1", "A", "o2"),
                                   this->space("w1", "A"), this->space("w3", "Live")}) {
    this->create(w);
    if (w.id != "w3") {
      ASSERT_TRUE(*this->spaces().mark_workspace_deleted(this->marked(w, purge), 1, {}));
    }
  }
  auto items = this->spaces().list_workspace_deletions();
  ASSERT_TRUE(items);
  const std::vector<WorkspaceDeletionItem> expected{{"o1", "w1", purge}, {"o2", "w1", purge}, {"o2", "w2", purge}};
  EXPECT_EQ(*items, expected);
}

TYPED_TEST_P(WorkspaceCases, RestoringComparesThePurgeTime) {
  const WorkspaceRecord w = this->space("w1", "Alpha");
  this->create(w);
  const Timestamp purge{1'700'003'600, 500};
  ASSERT_TRUE(*this->spaces().mark_workspace_deleted(this->marked(w, purge), 1, {}));

  WorkspaceRecord restored = this->space("w1", "ignored name");
  restored.revision = 3;
  restored.status = WorkspaceStatus::Archived;
  restored.updated_at = this->t_.plus_seconds(9);
  restored.deletion = WorkspaceDeletion{this->t_, "u9", purge, false};  // cleared all the same

  struct Case {
    const char* what;
    std::optional<Timestamp> expected;
    bool applied;
  };
  const Case cases[] = {
      {"one nanosecond early", Timestamp{1'700'003'600, 499}, false},
      {"one nanosecond late", Timestamp{1'700'003'600, 501}, false},
      {"none on a deleted space", std::nullopt, false},
      {"the stored purge time", purge, true},
      {"again, now that it is live", purge, false},
      {"none on a live space", std::nullopt, true},
  };
  for (const Case& c : cases) {
    const std::string ev = std::string("ev-") + c.what;
    auto outcome = this->spaces().restore_workspace(restored, c.expected, this->events({ev.c_str()}));
    ASSERT_TRUE(outcome) << c.what;
    EXPECT_EQ(*outcome, c.applied) << c.what;
    EXPECT_EQ(this->committed(ev), c.applied) << c.what;
  }
  const WorkspaceRecord now = this->stored("w1");
  EXPECT_EQ(now.deletion, std::nullopt);
  EXPECT_EQ(now.name, "Alpha");
  EXPECT_EQ(now.status, WorkspaceStatus::Archived);
  EXPECT_EQ(now.revision, 3);
  EXPECT_TRUE(this->spaces().list_workspace_deletions()->empty());
}

TYPED_TEST_P(WorkspaceCases, PurgingRemovesTheSpaceItsClaimAndItsMembers) {
  const WorkspaceRecord w = this->space("w1", "Alpha");
  this->create(w, {this->member("w1", "u1"), this->member("w1", "u2")});
  this->create(this->space("w2", "Beta"), {this->member("w2", "u1")});
  const WorkspaceRecord deleted = this->marked(w, this->t_.plus_seconds(3600));
  ASSERT_TRUE(*this->spaces().mark_workspace_deleted(deleted, 1, {}));

  WorkspaceRecord live = w;
  WorkspaceRecord renamed = deleted;
  renamed.name = "Alpha 2";
  WorkspaceRecord other_time = this->marked(w, this->t_.plus_seconds(3601));
  for (const WorkspaceRecord& refused : {live, renamed, other_time}) {
    auto purged = this->spaces().purge_workspace(refused, this->events({"ev-refused"}));
    ASSERT_TRUE(purged);
    EXPECT_FALSE(*purged);
  }
  EXPECT_FALSE(this->committed("ev-refused"));
  EXPECT_TRUE(this->exists("w1"));

  ASSERT_TRUE(*this->spaces().purge_workspace(deleted, this->events({"ev-purge"})));
  EXPECT_TRUE(this->committed("ev-purge"));
  EXPECT_FALSE(this->exists("w1"));
  EXPECT_EQ(this->member_ids("w1"), "");
  EXPECT_EQ(this->member_ids("w2"), "u1 ");
  EXPECT_TRUE(this->spaces().list_workspace_deletions()->empty());
  EXPECT_FALSE(*this->spaces().purge_workspace(deleted, {}));  // gone
  this->create(this->space("w5", "alpha"));                     // the name is free again
}

TYPED_TEST_P(WorkspaceCases, APurgeOfASpaceAlreadyGoneFreesNothing) {
  // A claim is released only while the purged space holds it.
  const WorkspaceRecord w = this->space("w1", "Alpha");
  this->create(w);
  const WorkspaceRecord deleted = this->marked(w, this->t_.plus_seconds(3600));
  ASSERT_TRUE(*this->spaces().mark_workspace_deleted(deleted, 1, {}));
  ASSERT_TRUE(*this->spaces().purge_workspace(deleted, {}));
  this->create(this->space("w2", "ALPHA"));
  // A stale purge of a space long gone cannot free the name another space holds now.
  EXPECT_FALSE(*this->spaces().purge_workspace(deleted, {}));
  EXPECT_EQ(this->conflict_of(this->spaces().create_workspace(this->space("w3", "alpha"), {}, {})), "space name");
}

TYPED_TEST_P(WorkspaceCases, TheFirstDefaultSpaceWins) {
  auto missing = this->spaces().claim_default_workspace("o1", "w1");
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().is_conflict());
  EXPECT_EQ(missing.error().text(), "no organisation");

  OrganisationRecord o = this->organisation("o1", "acme");
  ASSERT_TRUE(this->stores().organisations->create_organisation(o, {}));
  EXPECT_EQ(*this->spaces().claim_default_workspace("o1", "w1"), "w1");
  EXPECT_EQ(*this->spaces().claim_default_workspace("o1", "w2"), "w1");
  OrganisationRecord expected = o;
  expected.default_workspace_id = "w1";
  EXPECT_EQ(**this->stores().organisations->get_organisation("o1"), expected);
}

TYPED_TEST_P(WorkspaceCases, MembersPageCountAndList) {
  this->create(this->space("w1", "Alpha"), {this->member("w1", "c"), this->member("w1", "a")});
  ASSERT_TRUE(this->spaces().put_members(
      std::vector{this->member("w1", "b"), this->member("w1", "bot", MemberType::ServiceIdentity),
                  this->member("w2", "a")},
      this->events({"ev-put"}), {}));
  EXPECT_TRUE(this->committed("ev-put"));

  struct Case {
    std::optional<std::string> after;
    std::uint32_t limit;
    const char* ids;
    std::optional<std::string> next;
  };
  const Case cases[] = {
      {std::nullopt, 2, "a b ", "b"},
      {"b", 2, "bot c ", std::nullopt},
      {"b", 1, "bot ", "bot"},
      {std::nullopt, 0, "", std::nullopt},
      {std::nullopt, 4, "a b bot c ", std::nullopt},
      {"c", 3, "", std::nullopt},
  };
  for (const Case& c : cases) {
    auto page = this->spaces().list_members("o1", "w1", PageRequest{c.after, c.limit});
    ASSERT_TRUE(page);
    std::string ids;
    for (const auto& m : page->items) ids += m.user_id + " ";
    EXPECT_EQ(ids, c.ids) << c.after.value_or("-") << " " << c.limit;
    EXPECT_EQ(page->next_cursor, c.next) << c.after.value_or("-") << " " << c.limit;
  }
  EXPECT_EQ(*this->spaces().count_members("o1", "w1"), 4u);
  EXPECT_EQ(*this->spaces().count_user_members("o1", "w1"), 3u);
  EXPECT_EQ(*this->spaces().count_members("o1", "w9"), 0u);

  auto of_a = this->spaces().list_user_memberships("o1", "a");
  ASSERT_TRUE(of_a);
  ASSERT_EQ(of_a->size(), 2u);
  EXPECT_EQ((*of_a)[0].workspace_id, "w1");
  EXPECT_EQ((*of_a)[1].workspace_id, "w2");

  // A member put again is replaced; removing one that is not there still records.
  WorkspaceMemberRecord admin = this->member("w1", "a");
  admin.workspace_role = WorkspaceRole::Admin;
  ASSERT_TRUE(this->spaces().put_members(std::vector{admin}, {}, {}));
  EXPECT_EQ((*this->spaces().get_member("o1", "w1", "a"))->workspace_role, WorkspaceRole::Admin);
  ASSERT_TRUE(this->spaces().remove_member("o1", "w1", "a", this->events({"ev-rm"})));
  ASSERT_TRUE(this->spaces().remove_member("o1", "w1", "nobody", this->events({"ev-rm2"})));
  EXPECT_TRUE(this->committed("ev-rm"));
  EXPECT_TRUE(this->committed("ev-rm2"));
  EXPECT_EQ(*this->spaces().get_member("o1", "w1", "a"), std::nullopt);
  EXPECT_EQ(this->member_ids("w1"), "b bot c ");
}

TYPED_TEST_P(WorkspaceCases, DeletingAUserRemovesTheirMemberships) {
  ASSERT_TRUE(this->stores().organisations->create_organisation(this->organisation("o1", "acme"), {}));
  ASSERT_TRUE(this->stores().users->create_user(this->user("u1", "a@x.io"), {}));
  this->create(this->space("w1", "Alpha"), {this->member("w1", "u1"), this->member("w1", "u2")});
  this->create(this->space("w2", "Beta"), {this->member("w2", "u1")});
  ASSERT_TRUE(this->stores().users->delete_user(this->user("u1", "a@x.io"), {}));
  EXPECT_TRUE(this->spaces().list_user_memberships("o1", "u1")->empty());
  EXPECT_EQ(this->member_ids("w1"), "u2 ");
}

// The limit counts every stored space of the organisation, archived and deleted ones
// too, and no other organisation's; a refused creation writes nothing.
TYPED_TEST_P(WorkspaceCases, CreationWithinALimitCountsEveryStoredSpaceOfTheOrganisation) {
  this->create(this->space("w1", "Alpha"));
  WorkspaceRecord archived = this->space("w2", "Beta");
  archived.status = WorkspaceStatus::Archived;
  this->create(archived);
  this->create(this->space("w3", "Gamma"));
  ASSERT_TRUE(this->spaces().mark_workspace_deleted(this->marked(this->stored("w3"), this->t_.plus_seconds(99)), 1, {}));
  this->create(this->space("w9", "Other", "o2"));

  EXPECT_EQ(this->conflict_of(this->spaces().create_workspace_within(this->space("w4", "Delta"),
                                                                     std::vector{this->member("w4", "u1")},
                                                                     this->events({"ev-refused"}), 3)),
            "space limit");
  EXPECT_FALSE(this->exists("w4"));
  EXPECT_FALSE(this->committed("ev-refused"));
  EXPECT_EQ(this->member_ids("w4"), "");
  // The name stays free: the refusal claimed nothing.
  ASSERT_TRUE(this->spaces().create_workspace_within(this->space("w4", "Delta"), {}, this->events({"ev-4"}), 4));
  EXPECT_TRUE(this->committed("ev-4"));
  EXPECT_EQ(this->conflict_of(this->spaces().create_workspace_within(this->space("w5", "Delta"), {}, {}, 9)),
            "space name");
}

// Creations racing for the last place under the limit: exactly one takes it.
TYPED_TEST_P(WorkspaceCases, OfCreationsRacingForTheLastPlaceExactlyOneWins) {
  this->create(this->space("w0", "First"));
  constexpr int kCallers = 8;
  std::atomic<int> won{0};
  std::atomic<int> refused{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&, i] {
      const std::string id = "w" + std::to_string(i + 1);
      auto created = this->spaces().create_workspace_within(this->space(id, "Name " + id), {}, {}, 2);
      if (created) ++won;
      if (!created && created.error().conflict_name() == "space limit") ++refused;
    });
  }
  for (auto& c : callers) c.join();
  EXPECT_EQ(won.load(), 1);
  EXPECT_EQ(refused.load(), kCallers - 1);
  EXPECT_EQ(this->spaces().list_workspaces("o1")->size(), 2u);
}

REGISTER_TYPED_TEST_SUITE_P(WorkspaceCases, NamesConflictByTheirKey, TheClaimFollowsTheName, AStaleUpdateIsRefused,
                            AnUpdateNeverClearsADeletion, MarkingDeletedComparesTheRevision,
                            DeletionsAreListedAcrossOrganisations, RestoringComparesThePurgeTime,
                            PurgingRemovesTheSpaceItsClaimAndItsMembers,
                            APurgeOfASpaceAlreadyGoneFreesNothing, TheFirstDefaultSpaceWins,
                            MembersPageCountAndList, DeletingAUserRemovesTheirMemberships,
                            CreationWithinALimitCountsEveryStoredSpaceOfTheOrganisation,
                            OfCreationsRacingForTheLastPlaceExactlyOneWins);

}  // namespace rux::store::testing
