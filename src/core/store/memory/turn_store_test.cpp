// The turn store keeps, per conversation and per channel thread, the write with the
// greatest turn order: each case writes a sequence of turn records in the order they
// arrive and checks what get_turn and list_channel_turns answer afterwards.
#include "core/store/turn_store.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/store/stores.hpp"
#include "core/store/turn_order.hpp"

namespace rux::store {
namespace {

constexpr Timestamp kT{1'700'000'000, 500'000'000};

TurnRecord turn(std::string job_id, JobStatus status, Timestamp created_at = kT, std::string conversation = "c1",
                std::optional<std::string> channel = "ch1") {
  TurnRecord r;
  r.organisation_id = "o1";
  r.conversation_id = std::move(conversation);
  r.workspace_id = "s1";
  r.job_id = std::move(job_id);
  r.channel_id = std::move(channel);
  r.created_at = created_at;
  r.status = status;
  if (status != JobStatus::Queued && status != JobStatus::Running) r.finished_at = created_at.plus_nanos(1'000'000);
  return r;
}

// "job:status" of each record.
std::string describe_turns(const std::vector<TurnRecord>& turns) {
  std::string out;
  for (const auto& t : turns) out += t.conversation_id + "=" + t.job_id + ":" + std::string(enum_text(t.status)) + " ";
  return out;
}

// Two job ids whose turns, created in one millisecond, order `low` before `high`.
std::pair<std::string, std::string> ordered_job_ids() {
  std::string a = "job-a", b = "job-b";
  for (int i = 0; turn_order_key(kT, a, JobStatus::Queued) == turn_order_key(kT, b, JobStatus::Queued); ++i)
    b = "job-b" + std::to_string(i);
  if (turn_order_key(kT, a, JobStatus::Queued) > turn_order_key(kT, b, JobStatus::Queued)) std::swap(a, b);
  return {a, b};
}

TEST(TurnStore, WritesOfATurnMayArriveInAnyOrder) {
  const Timestamp later_ms = kT.plus_nanos(1'000'000);
  const auto [low, high] = ordered_job_ids();
  struct Case {
    const char* name;
    std::vector<TurnRecord> writes;
    std::string latest;   // get_turn("c1")
    std::string channel;  // list_channel_turns("ch1")
  };
  const std::string high_queued = "c1=" + high + ":queued ";
  const Case cases[] = {
      {"in order", {turn("j", JobStatus::Queued), turn("j", JobStatus::Running)}, "c1=j:running ", "c1=j:running "},
      {"running, then a late queued", {turn("j", JobStatus::Running), turn("j", JobStatus::Queued)}, "c1=j:running ",
       "c1=j:running "},
      {"succeeded, then a late running",
       {turn("j", JobStatus::Queued), turn("j", JobStatus::Succeeded), turn("j", JobStatus::Running)},
       "c1=j:succeeded ", ""},
      {"cancelled leaves the channel", {turn("j", JobStatus::Running), turn("j", JobStatus::Cancelled)},
       "c1=j:cancelled ", ""},
      {"dead leaves the channel", {turn("j", JobStatus::Dead)}, "c1=j:dead ", ""},
      {"a turn one millisecond later supersedes a running one",
       {turn("old", JobStatus::Running), turn("new", JobStatus::Queued, later_ms)}, "c1=new:queued ",
       "c1=new:queued "},
      {"an older turn arriving late is ignored",
       {turn("new", JobStatus::Queued, later_ms), turn("old", JobStatus::Failed)}, "c1=new:queued ",
       "c1=new:queued "},
      {"same millisecond: the greater tie stays, written low first",
       {turn(low, JobStatus::Queued), turn(high, JobStatus::Queued)}, high_queued, high_queued},
      {"same millisecond: the greater tie stays, written high first",
       {turn(high, JobStatus::Queued), turn(low, JobStatus::Queued)}, high_queued, high_queued},
      {"equal order values: the later write wins",
       {turn("j", JobStatus::Failed), turn("j", JobStatus::Succeeded)}, "c1=j:succeeded ", ""},
      {"no channel: found by conversation only", {turn("j", JobStatus::Running, kT, "c1", std::nullopt)},
       "c1=j:running ", ""},
  };
  for (const Case& c : cases) {
    Stores stores = Stores::in_memory();
    for (const TurnRecord& w : c.writes) ASSERT_TRUE(stores.turns->put_turn(w)) << c.name;
    auto latest = stores.turns->get_turn("o1", "c1");
    ASSERT_TRUE(latest) << c.name;
    auto channel = stores.turns->list_channel_turns("o1", "ch1");
    ASSERT_TRUE(channel) << c.name;
    EXPECT_EQ(describe_turns(latest->has_value() ? std::vector{**latest} : std::vector<TurnRecord>{}), c.latest)
        << c.name;
    EXPECT_EQ(describe_turns(*channel), c.channel) << c.name;
  }
}

TEST(TurnStore, ChannelListsItsThreadsInProgressByConversation) {
  Stores stores = Stores::in_memory();
  for (const TurnRecord& w :
       {turn("j3", JobStatus::Running, kT, "c3"), turn("j1", JobStatus::Queued, kT, "c1"),
        turn("j2", JobStatus::Succeeded, kT, "c2"), turn("j4", JobStatus::Running, kT, "c4", "ch2")})
    ASSERT_TRUE(stores.turns->put_turn(w));
  EXPECT_EQ(describe_turns(stores.turns->list_channel_turns("o1", "ch1").value()), "c1=j1:queued c3=j3:running ");
  EXPECT_EQ(describe_turns(stores.turns->list_channel_turns("o1", "ch2").value()), "c4=j4:running ");
  EXPECT_EQ(stores.turns->list_channel_turns("o1", "ch9")->size(), 0u);
  EXPECT_EQ(stores.turns->list_channel_turns("o2", "ch1")->size(), 0u);
  EXPECT_FALSE(stores.turns->get_turn("o1", "c9").value());
}

}  // namespace
}  // namespace rux::store
