// The release gate over the in-memory registry: the rollout rule by itself, then the
// switch and the 30-second cache through release_gate_status with a manual monotonic
// clock.
#include "core/domain/release_gate/release_gate.hpp"

#include <gtest/gtest.h>

#include "core/identity/testing/hosted_setup.hpp"
#include "core/store/people_extra_store.hpp"

namespace rux {
namespace {

using testing::HostedSetup;
using K = ReleaseGateReason::Kind;

constexpr Timestamp kT{1'800'000'000, 0};

ReleaseLevel level(std::int32_t n, std::optional<Timestamp> since) { return ReleaseLevel{n, "v" + std::to_string(n), since}; }

ServiceInstance instance(std::string id, std::int32_t level) {
  ServiceInstance i;
  i.service = ServiceKind::Jobs;
  i.instance_id = std::move(id);
  i.label = "jobs 1.2";
  i.level = level;
  return i;
}

std::vector<K> kinds(const std::vector<ReleaseGateReason>& reasons) {
  std::vector<K> out;
  for (const auto& r : reasons) out.push_back(r.kind);
  return out;
}

TEST(ReleaseGateRule, OpensHalfAnHourAfterTheEarliestPositiveStart) {
  const Timestamp t2 = kT.plus_seconds(-600);  // earlier than kT
  struct Case {
    const char* name;
    std::vector<ReleaseLevel> levels;
    std::vector<ServiceInstance> instances;
    Timestamp now;
    std::vector<K> reasons;
  };
  const Case cases[] = {
      {"no release record", {}, {}, kT.plus_seconds(86'400), {K::StartUnknown}},
      {"only levels 0 and below", {level(-1, kT), level(0, kT)}, {}, kT.plus_seconds(86'400), {K::StartUnknown}},
      {"lowest positive level without a start", {level(1, std::nullopt), level(2, kT)}, {}, kT.plus_seconds(86'400),
       {K::StartUnknown}},
      {"1 at T1, 2 at an earlier T2: a nanosecond before T2 + 1800 s", {level(1, kT), level(2, t2)}, {},
       t2.plus_seconds(1800).plus_nanos(-1), {K::RolloutRunning}},
      {"1 at T1, 2 at an earlier T2: exactly T2 + 1800 s", {level(1, kT), level(2, t2)}, {}, t2.plus_seconds(1800), {}},
      {"level 0 with an older start takes no part", {level(0, kT.plus_seconds(-86'400)), level(1, kT)}, {},
       kT.plus_seconds(1799), {K::RolloutRunning}},
      {"a later positive level without a start is skipped", {level(1, kT), level(2, std::nullopt)}, {},
       kT.plus_seconds(1800), {}},
      {"an instance below level 1 keeps it closed", {level(1, kT)}, {instance("a", 1), instance("b", 0), instance("c", -3)},
       kT.plus_seconds(86'400), {K::UnsupportedInstance, K::UnsupportedInstance}},
      {"the rollout reason comes first", {level(1, kT)}, {instance("b", 0)}, kT, {K::RolloutRunning, K::UnsupportedInstance}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kinds(release_gate_open_at(c.instances, c.levels, c.now)), c.reasons);
  }
  const auto reasons = release_gate_open_at({instance("b", 0)}, {level(1, t2), level(2, kT)}, kT);
  ASSERT_EQ(reasons.size(), 2u);
  EXPECT_EQ(reasons[0].until, t2.plus_seconds(1800));
  EXPECT_EQ(reasons[1].instance_id, "b");
  EXPECT_EQ(reasons[1].label, "jobs 1.2");
}

// Counts the reads; fails them while `failing`.
class CountingRegistry final : public store::PeopleExtraStore {
 public:
  explicit CountingRegistry(std::shared_ptr<store::PeopleExtraStore> real) : real_(std::move(real)) {}
  int reads = 0;
  bool failing = false;

  store::StoreResult<void> put_service_instance(const ServiceInstance& i, store::Duration ttl) override {
    return real_->put_service_instance(i, ttl);
  }
  store::StoreResult<std::vector<ServiceInstance>> list_service_instances() override {
    ++reads;
    if (failing) return std::unexpected(store::StoreError::transient("database is locked"));
    return real_->list_service_instances();
  }
  store::StoreResult<void> remove_service_instance(ServiceKind s, std::string_view id) override {
    return real_->remove_service_instance(s, id);
  }
  store::StoreResult<void> add_release_level(const ReleaseLevel& l) override { return real_->add_release_level(l); }
  store::StoreResult<std::vector<ReleaseLevel>> list_release_levels() override {
    ++reads;
    return real_->list_release_levels();
  }

 private:
  std::shared_ptr<store::PeopleExtraStore> real_;
};

struct GateSetup : HostedSetup {
  GateSetup() {
    registry = std::make_shared<CountingRegistry>(state.stores.people_extra);
    state.stores.people_extra = registry;
    settings().features.conversations_people = true;
  }
  std::shared_ptr<CountingRegistry> registry;
};

TEST(ReleaseGate, SwitchOffAnswersFalseWithoutAStoreRead) {
  GateSetup setup;
  setup.settings().features.conversations_people = false;
  ASSERT_TRUE(setup.registry->add_release_level(level(1, kT.plus_seconds(-86'400))));
  EXPECT_EQ(release_gate_status(setup.state), false);
  EXPECT_EQ(setup.registry->reads, 0);
  EXPECT_EQ(setup.state.release_gate->read(), std::nullopt);
}

TEST(ReleaseGate, AStoreChangeIsSeenOnceTheCachedAnswerIsThirtySecondsOld) {
  GateSetup setup;
  setup.clock->set(kT.plus_seconds(3600));
  EXPECT_EQ(release_gate_status(setup.state), false);  // nothing released yet
  EXPECT_EQ(setup.registry->reads, 2);

  ASSERT_TRUE(setup.registry->add_release_level(level(1, kT)));
  setup.sleeper->advance(std::chrono::milliseconds(29'999));
  EXPECT_EQ(release_gate_status(setup.state), false);  // still the cached answer
  EXPECT_EQ(setup.registry->reads, 2);
  setup.sleeper->advance(std::chrono::milliseconds(1));
  EXPECT_EQ(release_gate_status(setup.state), true);
  EXPECT_EQ(setup.registry->reads, 4);
}

TEST(ReleaseGate, AFailedReadIsAnsweredAndNotCached) {
  GateSetup setup;
  setup.registry->failing = true;
  auto failed = release_gate_status(setup.state);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().status, 503);
  EXPECT_EQ(failed.error().code, "unavailable");
  EXPECT_EQ(setup.state.release_gate->read(), std::nullopt);
  setup.registry->failing = false;
  EXPECT_EQ(release_gate_status(setup.state), false);
  EXPECT_EQ(setup.registry->reads, 3);
}

TEST(ReleaseGate, TheMirrorGateNeedsBothOfItsSwitches) {
  struct Case {
    bool mirror, channels;
    bool expected;
  };
  for (const Case c : {Case{false, true, false}, Case{true, false, false}, Case{true, true, true}}) {
    GateSetup setup;
    ASSERT_TRUE(setup.registry->add_release_level(level(1, kT.plus_seconds(-86'400))));
    setup.settings().features.conversations_mirror = c.mirror;
    setup.settings().features.conversations_channels = c.channels;
    EXPECT_EQ(release_gate_if_enabled(setup.state), c.expected);
  }
  GateSetup failing;
  failing.settings().features.conversations_mirror = true;
  failing.settings().features.conversations_channels = true;
  failing.registry->failing = true;
  EXPECT_FALSE(release_gate_if_enabled(failing.state));  // the gate's error passes through
}

}  // namespace
}  // namespace rux
