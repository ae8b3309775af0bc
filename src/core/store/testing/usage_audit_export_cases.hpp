// Storage usage, audit and data export cases for every back end that serves them. What
// only a back end that expires rows shows (an audit entry's retention) is tested beside
// that back end.
#pragma once

#include <string>
#include <vector>

#include "core/store/audit_store.hpp"
#include "core/store/data_export_store.hpp"
#include "core/store/storage_usage_store.hpp"
#include "core/store/testing/store_cases.hpp"

namespace rux::store::testing {

inline AuditRecord audit_entry(std::string organisation_id, std::string event_id, Timestamp occurred,
                               std::optional<std::string> actor, std::string target_type, std::string target_id) {
  AuditRecord a;
  a.organisation_id = std::move(organisation_id);
  a.event_id = std::move(event_id);
  a.occurred_at = occurred;
  a.subject = "rux.events.v1.user.updated";
  a.actor_type = actor ? "user" : "system";
  a.actor_user_id = std::move(actor);
  a.target_type = std::move(target_type);
  a.target_id = std::move(target_id);
  a.envelope = {10, 2, 8, 1};
  return a;
}

template <class BackEnd>
class UsageAuditExportCases : public StoreCasesTest<BackEnd> {
 protected:
  StorageUsageStore& usage() { return *this->stores().storage_usage; }
  AuditStore& audit() { return *this->stores().audit; }
  DataExportStore& exports() { return *this->stores().data_exports; }

  // "space:bytes/versions ..." of an organisation.
  std::string totals(std::string_view organisation_id) {
    auto listed = usage().list_storage_usage(organisation_id);
    EXPECT_TRUE(listed) << listed.error().chain_text();
    std::string out;
    for (const StorageUsage& u : *listed)
      out += u.workspace_id + ":" + std::to_string(u.bytes) + "/" + std::to_string(u.versions) + " ";
    return out;
  }
  // The event ids of a principal's list, in order.
  std::string audit_ids(std::string_view organisation_id, std::string_view principal, std::uint64_t limit = 10) {
    auto listed = audit().list_principal_audit(organisation_id, principal, limit);
    EXPECT_TRUE(listed) << listed.error().chain_text();
    std::string out;
    for (const AuditRecord& a : *listed) out += a.event_id + " ";
    return out;
  }
  DataExportRecord data_export(std::string id, std::string requested_by = "u1", std::string org = "o1") const {
    return new_data_export_record(std::move(org), std::move(id), requested_by, requested_by, "de", this->t_);
  }
  // The ids of a page and its cursor or "-".
  std::string page_ids(std::string_view requested_by, std::optional<std::string> cursor, std::uint32_t limit) {
    auto page = exports().list_user_data_exports("o1", requested_by, PageRequest{std::move(cursor), limit});
    EXPECT_TRUE(page) << page.error().chain_text();
    std::string out;
    for (const DataExportRecord& e : page->items) out += e.id + " ";
    return out + "| " + page->next_cursor.value_or("-");
  }
};

TYPED_TEST_SUITE_P(UsageAuditExportCases);

TYPED_TEST_P(UsageAuditExportCases, UsageTotalsMoveByDeltasPerSpace) {
  EXPECT_EQ(this->totals("o1"), "");
  struct Step {
    const char* space;
    std::int64_t bytes, versions;
    const char* totals;
  };
  const Step steps[] = {
      {"w1", 100, 1, "w1:100/1 "},
      {"w1", -40, 0, "w1:60/1 "},
      {"w1", -100, -2, "w1:-40/-1 "},  // removals are not clamped at zero
      {"a", 5, 1, "a:5/1 w1:-40/-1 "},
      {"W", 0, 0, "W:0/0 a:5/1 w1:-40/-1 "},  // byte order; a zero delta still lists the space
  };
  for (const Step& s : steps) {
    ASSERT_TRUE(this->usage().add_storage_usage("o1", s.space, s.bytes, s.versions));
    EXPECT_EQ(this->totals("o1"), s.totals) << s.space << " " << s.bytes;
  }
  ASSERT_TRUE(this->usage().add_storage_usage("o2", "w1", 7, 7));
  EXPECT_EQ(this->totals("o2"), "w1:7/7 ");
  EXPECT_EQ(this->totals("o"), "");  // no prefix matching of organisations
}

TYPED_TEST_P(UsageAuditExportCases, APrincipalsAuditListHoldsItsActsAndWhatWasDoneToIt) {
  const Timestamp t = this->t_;
  const std::vector<AuditRecord> entries = {
      audit_entry("o1", "e1", t, "p", "workspace", "w1"),
      audit_entry("o1", "e2", t.plus_seconds(2), "q", "user", "p"),    // p as target
      audit_entry("o1", "e3", t.plus_seconds(1), "q", "workspace", "p"),  // not a user target
      audit_entry("o1", "e5", t.plus_seconds(3), std::nullopt, "user", "p"),
      audit_entry("o1", "e4", t.plus_seconds(3), "p", "user", "q"),    // same instant as e5
      audit_entry("o2", "e6", t.plus_seconds(9), "p", "user", "p"),    // another organisation
  };
  ASSERT_TRUE(this->audit().append_audit(entries));
  ASSERT_TRUE(this->audit().append_audit({}));  // an empty list is no error

  EXPECT_EQ(this->audit_ids("o1", "p"), "e4 e5 e2 e1 ");  // newest first, ties by event id
  EXPECT_EQ(this->audit_ids("o1", "q"), "e4 e2 e3 ");     // e4 concerns p and q
  EXPECT_EQ(this->audit_ids("o1", "p", 2), "e4 e5 ");
  EXPECT_EQ(this->audit_ids("o1", "p", 0), "");
  EXPECT_EQ(this->audit_ids("o2", "p"), "e6 ");
  EXPECT_EQ(this->audit_ids("o1", "w1"), "");  // a workspace target is no principal

  auto listed = this->audit().list_principal_audit("o1", "p", 1);
  ASSERT_TRUE(listed && listed->size() == 1u);
  AuditRecord expected = entries[4];
  expected.envelope.clear();  // answered without its envelope
  EXPECT_EQ(listed->front(), expected);
}

TYPED_TEST_P(UsageAuditExportCases, AnEventIdIsOneEntryPerOrganisation) {
  const Timestamp t = this->t_;
  // Within one list and across lists the later entry of an id replaces the earlier.
  ASSERT_TRUE(this->audit().append_audit(std::vector<AuditRecord>{
      audit_entry("o1", "e1", t, "p", "user", "x"), audit_entry("o1", "e1", t, "p", "user", "y")}));
  auto listed = this->audit().list_principal_audit("o1", "p", 10);
  ASSERT_TRUE(listed && listed->size() == 1u);
  EXPECT_EQ(listed->front().target_id, "y");

  // The same id in another organisation is another entry: it cannot overwrite o1's.
  ASSERT_TRUE(this->audit().append_audit(std::vector<AuditRecord>{audit_entry("o2", "e1", t, "p", "user", "z")}));
  EXPECT_EQ(this->audit_ids("o1", "p"), "e1 ");
  EXPECT_EQ(this->audit().list_principal_audit("o1", "p", 10)->front().target_id, "y");
  EXPECT_EQ(this->audit_ids("o2", "p"), "e1 ");
}

TYPED_TEST_P(UsageAuditExportCases, ExportsAreKeptWholeAndPagedNewestFirst) {
  DataExportStore& exports = this->exports();
  ASSERT_TRUE(exports.put_data_export(this->data_export("x2"), this->events({"ev1"})));
  EXPECT_TRUE(this->committed("ev1"));
  ASSERT_TRUE(exports.put_data_export(this->data_export("x1"), {}));
  ASSERT_TRUE(exports.put_data_export(this->data_export("x3"), {}));
  ASSERT_TRUE(exports.put_data_export(this->data_export("x0", "u2"), {}));
  ASSERT_TRUE(exports.put_data_export(this->data_export("x9", "u1", "o2"), {}));

  // A change is a whole new record.
  DataExportRecord ready = this->data_export("x2");
  ready.status = DataExportStatus::Ready;
  ready.object_key = "exports/o1/x2.zip";
  ready.size_bytes = 4096;
  ready.completed_at = this->t_.plus_seconds(60);
  ASSERT_TRUE(exports.put_data_export(ready, this->events({"ev2"})));
  EXPECT_TRUE(this->committed("ev2"));
  EXPECT_EQ(*exports.get_data_export("o1", "x2"), ready);
  EXPECT_EQ(*exports.get_data_export("o2", "x2"), std::nullopt);

  struct Case {
    const char* requester;
    std::optional<std::string> cursor;
    std::uint32_t limit;
    const char* answer;
  };
  const Case cases[] = {
      {"u1", std::nullopt, 2, "x3 x2 | x2"},
      {"u1", "x2", 2, "x1 | -"},
      {"u1", std::nullopt, 3, "x3 x2 x1 | -"},  // exactly the limit: nothing follows, no cursor
      {"u1", std::nullopt, 0, "| -"},
      {"u1", "x1", 5, "| -"},
      {"u2", std::nullopt, 5, "x0 | -"},
      {"u3", std::nullopt, 5, "| -"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(this->page_ids(c.requester, c.cursor, c.limit), c.answer)
        << c.requester << " after " << c.cursor.value_or("-") << " limit " << c.limit;
  }

  auto all = exports.list_data_exports("o1");
  ASSERT_TRUE(all);
  std::string ids;
  for (const DataExportRecord& e : *all) ids += e.id + " ";
  EXPECT_EQ(ids, "x0 x1 x2 x3 ");
}

REGISTER_TYPED_TEST_SUITE_P(UsageAuditExportCases, UsageTotalsMoveByDeltasPerSpace,
                            APrincipalsAuditListHoldsItsActsAndWhatWasDoneToIt, AnEventIdIsOneEntryPerOrganisation,
                            ExportsAreKeptWholeAndPagedNewestFirst);

}  // namespace rux::store::testing
