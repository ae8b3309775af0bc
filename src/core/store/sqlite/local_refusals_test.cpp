// The Local organisation's flow, trigger and service-identity stores, through the
// Stores of the SQLite wiring: which operations are refused and in what words, which
// succeed without effect, and what the reads answer, including right after a write.
#include "core/store/sqlite/local_refusals.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/store/service_identity_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"
#include "core/store/trigger_store.hpp"
#include "core/store/workflow_store.hpp"

namespace rux::store::sqlite {
namespace {

// The refusals need no database: the wiring hands them out whatever store it is given.
Stores local_stores() {
  Stores stores;
  serve_from_sqlite(stores, nullptr);
  return stores;
}

// Empty when the call succeeded, else the Backend error's text ("conflict" for a
// Conflict, which must never come).
template <class T>
std::string refusal(const StoreResult<T>& r) {
  if (r) return "";
  return r.error().is_conflict() ? "conflict" : r.error().text();
}

TEST(LocalRefusals, WritesAreRefusedOrAcceptedByNumber) {
  Stores s = local_stores();
  WorkflowStore& w = *s.workflows;
  TriggerStore& t = *s.triggers;
  ServiceIdentityStore& si = *s.service_identities;
  const std::string flows(kFlowsUnavailable), identities(kServiceIdentitiesUnavailable);
  const TriggerRecord trigger{"o1", "t1", "w1", "s1", 1, std::nullopt, std::nullopt, std::nullopt, 0, false};
  const ApiKeyRecord key{"k1", "o1", "si1", std::nullopt, std::nullopt, std::nullopt};
  const ServiceIdentityRecord identity{"o1", "si1", "Bot", ServiceIdentityStatus::Active, std::nullopt};
  struct Case {
    const char* name;
    std::function<std::string()> call;
    std::string refused;  // empty: accepted
  };
  const Case cases[] = {
      {"workflow 2 create_workflow", [&] { return refusal(w.create_workflow({"o1", "w1", 1}, {})); }, flows},
      {"workflow 4 create_activation", [&] { return refusal(w.create_activation({"o1", "w1", 1, std::nullopt, 0}, {})); }, flows},
      {"workflow 10 enter_gate", [&] { return refusal(w.enter_gate("a", "b", "c", "h")); }, flows},
      {"workflow 18 set_capabilities_in_use", [&] { return refusal(w.set_capabilities_in_use({}, 0)); }, flows},
      {"workflow 23 create_workflow_run", [&] { return refusal(w.create_workflow_run({}, {})); }, flows},
      {"workflow 65 bump_fire_count", [&] { return refusal(w.bump_fire_count("o1", "t1", {})); }, flows},
      {"workflow 9 remove_due_activation", [&] { return refusal(w.remove_due_activation({})); }, ""},
      {"workflow 11 leave_gate", [&] { return refusal(w.leave_gate("a", "b", "c", "h")); }, ""},
      {"workflow 22 delete_capability_claim", [&] { return refusal(w.delete_capability_claim("k")); }, ""},
      {"trigger 0 create_trigger", [&] { return refusal(t.create_trigger(trigger, {})); }, flows},
      {"trigger 6 delete_trigger", [&] { return refusal(t.delete_trigger(trigger, {})); }, flows},
      {"trigger 20 acquire_run_claim", [&] { return refusal(t.acquire_run_claim("o1", "n", {"h", "d", {}})); }, flows},
      {"trigger 30 put_notice_ref", [&] { return refusal(t.put_notice_ref("o1", "s", "w1", 1, "x")); }, flows},
      {"trigger 8 remove_due_trigger", [&] { return refusal(t.remove_due_trigger({})); }, ""},
      {"trigger 21 release_run_claim", [&] { return refusal(t.release_run_claim("o1", "n", "h")); }, ""},
      {"trigger 24 release_email_address", [&] { return refusal(t.release_email_address("a@x", "t1")); }, ""},
      {"identity 0 create_service_identity", [&] { return refusal(si.create_service_identity(identity, {})); }, identities},
      {"identity 4 delete_service_identity", [&] { return refusal(si.delete_service_identity(identity, {}, {})); }, identities},
      {"identity 7 put_api_keys", [&] { return refusal(si.put_api_keys(std::vector{key}, {})); }, identities},
      {"identity 8 delete_api_key", [&] { return refusal(si.delete_api_key(key, {})); }, identities},
      {"identity 9 record_api_key_use", [&] { return refusal(si.record_api_key_use(key, {}, std::nullopt, {})); }, identities},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), c.refused) << c.name;
    EXPECT_EQ(c.call(), c.refused) << c.name << " (the same call again)";
  }
}

TEST(LocalRefusals, ReadsAnswerEmptyAndClaimsCountAsNewEveryTime) {
  Stores s = local_stores();
  WorkflowStore& w = *s.workflows;
  TriggerStore& t = *s.triggers;
  EXPECT_EQ(w.close_gate("a", "b", "c", false), true);
  EXPECT_EQ(w.close_gate("a", "b", "c", false), true);
  EXPECT_FALSE(w.get_gate("a", "b", "c").value());
  EXPECT_EQ(w.get_capabilities_in_use(), CapabilitiesInUse{});
  EXPECT_EQ(w.list_workflow_runs("o1", "w1", std::nullopt, 10), WorkflowRunPage{});
  EXPECT_TRUE(w.list_workflows("o1")->empty());
  EXPECT_TRUE(w.list_live_releases()->empty());
  EXPECT_FALSE(w.get_workflow_run("o1", "r1").value());
  EXPECT_EQ(t.list_firings("o1", "t1", std::nullopt, 10), FiringPage{});
  EXPECT_FALSE(t.get_trigger("o1", "t1").value());
  EXPECT_TRUE(t.list_organisation_triggers("o1")->empty());
  EXPECT_EQ(t.start_firing({}), false);
  EXPECT_EQ(t.mark_trigger_notice(Duration{60, 0}, "o1", "t1", {}, 1), false);
  auto finished = t.finish_firing({}, {});
  ASSERT_TRUE(finished);
  EXPECT_FALSE(finished->finished);
  EXPECT_FALSE(finished->trigger);
  EXPECT_FALSE(t.advance_trigger_schedule({}, {}).value());
  EXPECT_FALSE(s.service_identities->get_api_key("k1").value());
  EXPECT_TRUE(s.service_identities->list_service_identities("o1")->empty());
}

}  // namespace
}  // namespace rux::store::sqlite
