// The conversation lease over the in-memory stores, with a manual wall clock (claim
// ages, heartbeats) and a manual sleeper (the 2-second wait, the renewals): nothing
// sleeps for real. Staleness is tested at its edges (30 s and 120 s exactly, one
// nanosecond past, a second either side); the wait and the guard through the store.
#include "core/domain/conversations/lease.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "core/app_state.hpp"
#include "core/store/job_store.hpp"
#include "records/conversation_records.hpp"

namespace rux::conversations {
namespace {

using namespace std::chrono_literals;

constexpr Timestamp kNow{1'800'000'000, 0};

struct LeaseFixture : ::testing::Test {
  LeaseFixture() {
    state.clock = clock;
    state.sleeper = sleeper;
    state.stores = store::Stores::in_memory(clock, clock);
    conversation.id = "c1";
    conversation.organisation_id = "o1";
  }

  void put_job(std::string id, JobStatus status, std::optional<Timestamp> started,
               std::optional<Timestamp> heartbeat) {
    JobRecord job;
    job.id = std::move(id);
    job.job_type = "agent.turn";
    job.status = status;
    job.started_at = started;
    job.heartbeat_at = heartbeat;
    job.created_at = kNow;
    ASSERT_TRUE(state.stores.jobs->save_job(store::Duration(604800s), job));
  }
  // A claim of `run_id` taken at `at` (wall clock).
  void claim(std::string run_id, Timestamp at, std::optional<std::string> client_message_id = std::nullopt) {
    clock->set(at);
    auto held = state.stores.conversations->start_run("o1", "c1", {std::move(run_id), client_message_id, at});
    ASSERT_TRUE(held && !*held);
  }
  std::optional<std::string> holder() {
    auto held = state.stores.conversations->start_run("o1", "c1", {"probe", std::nullopt, clock->now()});
    if (!*held) {
      (void)state.stores.conversations->delete_run("o1", "c1", "probe");
      return std::nullopt;
    }
    return (*held)->run_id;
  }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(kNow);
  std::shared_ptr<ManualSleeper> sleeper = std::make_shared<ManualSleeper>();
  AppState state;
  ConversationRecord conversation;
};

TEST_F(LeaseFixture, StalenessOfAHolder) {
  struct Case {
    const char* name;
    std::optional<JobStatus> job;  // none: the run has no job
    std::optional<Timestamp> started;
    std::optional<Timestamp> heartbeat;
    Timestamp claimed_at;
    bool stale;
  };
  const Case cases[] = {
      {"no job, claimed exactly 30 s ago", {}, {}, {}, kNow.plus_seconds(-30), false},
      {"no job, claimed 30 s and a nanosecond ago", {}, {}, {}, kNow.plus_nanos(-30'000'000'001), true},
      {"queued, however old", JobStatus::Queued, {}, {}, kNow.plus_seconds(-86'400), false},
      {"running, heartbeat 119 s old", JobStatus::Running, kNow.plus_seconds(-500), kNow.plus_seconds(-119), kNow, false},
      {"running, heartbeat exactly 120 s old", JobStatus::Running, {}, kNow.plus_seconds(-120), kNow, false},
      {"running, heartbeat 121 s old", JobStatus::Running, kNow, kNow.plus_seconds(-121), kNow, true},
      {"running, no heartbeat: its start counts", JobStatus::Running, kNow.plus_seconds(-60), {}, kNow, false},
      {"running, neither heartbeat nor start", JobStatus::Running, {}, {}, kNow, true},
      {"running, heartbeat in the future", JobStatus::Running, {}, kNow.plus_seconds(500), kNow, false},
      {"succeeded", JobStatus::Succeeded, {}, {}, kNow, true},
      {"failed", JobStatus::Failed, {}, {}, kNow, true},
      {"cancelled", JobStatus::Cancelled, {}, {}, kNow, true},
      {"dead", JobStatus::Dead, {}, {}, kNow, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string run_id = "run-" + std::to_string(n++);
    if (c.job) put_job(run_id, *c.job, c.started, c.heartbeat);
    clock->set(kNow);
    auto stale = run_is_stale(state, ConversationRun{run_id, std::nullopt, c.claimed_at});
    ASSERT_TRUE(stale) << c.name;
    EXPECT_EQ(*stale, c.stale) << c.name;
  }
}

TEST_F(LeaseFixture, ALiveHolderIsWaitedForTwoSecondsThenRefused) {
  put_job("turn-1", JobStatus::Running, kNow.plus_seconds(-300), kNow.plus_seconds(-119));
  claim("turn-1", kNow.plus_seconds(-300));
  clock->set(kNow);
  auto taken = acquire_conversation_lease(state, conversation, "change-1", std::nullopt);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().status, 409);
  EXPECT_EQ(taken.error().code, "run_in_progress");
  EXPECT_EQ(taken.error().message, "the assistant is still answering in this chat; wait for its reply or stop it");
  // Polled every 100 ms until 2 s had passed.
  const auto waits = sleeper->waits();
  EXPECT_EQ(waits.size(), 20u);
  for (auto w : waits) EXPECT_EQ(w, 100ms);
  EXPECT_EQ(holder(), "turn-1");

  // A request that went away stops waiting at its next poll.
  std::stop_source gone;
  gone.request_stop();
  auto dropped = acquire_conversation_lease(state, conversation, "change-2", std::nullopt, gone.get_token());
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error().code, "unavailable");
  EXPECT_EQ(sleeper->waits().size(), 20u);
  EXPECT_EQ(holder(), "turn-1");
}

TEST_F(LeaseFixture, ADeadHolderIsReplacedAtOnce) {
  put_job("turn-1", JobStatus::Running, kNow.plus_seconds(-300), kNow.plus_seconds(-121));
  claim("turn-1", kNow.plus_seconds(-300));
  clock->set(kNow);
  auto taken = acquire_conversation_lease(state, conversation, "change-1", std::nullopt);
  ASSERT_TRUE(taken);
  EXPECT_EQ(*taken, "change-1");
  EXPECT_TRUE(sleeper->waits().empty());
  EXPECT_EQ(holder(), "change-1");
}

TEST_F(LeaseFixture, AClaimWithoutAJobBlocksForThirtySecondsFromItsClaim) {
  // Claimed exactly 30 s ago: still alive, so the taker waits and is refused (the
  // wall clock stands still while the sleeper's time moves).
  claim("change-0", kNow.plus_seconds(-30));
  clock->set(kNow);
  auto refused = acquire_conversation_lease(state, conversation, "change-1", std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "run_in_progress");

  clock->set(kNow.plus_nanos(1));
  auto taken = acquire_conversation_lease(state, conversation, "change-1", std::nullopt);
  ASSERT_TRUE(taken);
  EXPECT_EQ(*taken, "change-1");
}

TEST_F(LeaseFixture, TheSameClientMessageJoinsTheRunItStarted) {
  put_job("turn-1", JobStatus::Queued, {}, {});
  claim("turn-1", kNow, "cm-1");
  auto joined = acquire_conversation_lease(state, conversation, "turn-2", "cm-1");
  ASSERT_TRUE(joined);
  EXPECT_EQ(*joined, "turn-1");
  EXPECT_TRUE(sleeper->waits().empty());

  // Another client message waits like anyone else.
  auto refused = acquire_conversation_lease(state, conversation, "turn-3", "cm-2");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "run_in_progress");
}

TEST_F(LeaseFixture, TheHolderItselfTakesItAgainAndReleases) {
  claim("change-1", kNow.plus_seconds(-10));
  auto again = acquire_conversation_lease(state, conversation, "change-1", std::nullopt);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, "change-1");
  // Not rewritten: the claim keeps its time.
  auto held = state.stores.conversations->start_run("o1", "c1", {"other", std::nullopt, kNow});
  ASSERT_TRUE(held && *held);
  EXPECT_EQ((*held)->claimed_at, kNow.plus_seconds(-10));

  ASSERT_TRUE(release_conversation_lease(state, conversation, "someone-else"));
  EXPECT_EQ(holder(), "change-1");
  ASSERT_TRUE(release_conversation_lease(state, conversation, "change-1"));
  EXPECT_EQ(holder(), std::nullopt);
}

// The claim's time as the store holds it.
Timestamp claimed_at(AppState& state) {
  auto held = state.stores.conversations->start_run("o1", "c1", {"probe", std::nullopt, Timestamp{}});
  return held && *held ? (*held)->claimed_at : Timestamp{};
}

TEST_F(LeaseFixture, HoldRunClaimRenewsWhileTheWorkRuns) {
  const auto before = sleeper->now();
  claim("change-1", kNow);
  bool stopped_seen = false;
  auto held = hold_run_claim(state, conversation, "change-1", before, [&](std::stop_token stop) {
    // Work for 45 s, past the first 30-second expiry: the renewals every 10 s keep the
    // claim. At each renewal time the work waits (really, briefly) until the keeper has
    // renewed, so a slow machine cannot let the fake time run past an expiry.
    for (int second = 1; second <= 45; ++second) {
      clock->advance_nanos(1'000'000'000);
      sleeper->advance(1s);
      if (second % 10 == 0) {
        const Timestamp now = clock->now();
        for (int tries = 0; tries < 5000 && claimed_at(state) < now; ++tries) std::this_thread::sleep_for(1ms);
        EXPECT_EQ(claimed_at(state), now) << "no renewal at " << second << " s";
      }
      if (stop.stop_requested()) stopped_seen = true;
    }
  });
  ASSERT_TRUE(held) << held.error().text();
  EXPECT_FALSE(stopped_seen);
}

TEST_F(LeaseFixture, HoldRunClaimStopsTheWorkWhenTheClaimIsGone) {
  const auto before = sleeper->now();
  claim("change-1", kNow);
  // Someone cleared the claim (it looked stale to them): the next renewal is refused.
  ASSERT_TRUE(state.stores.conversations->delete_run("o1", "c1", "change-1"));
  bool stopped_seen = false;
  auto held = hold_run_claim(state, conversation, "change-1", before, [&](std::stop_token stop) {
    sleeper->advance(10s);
    for (int tries = 0; tries < 5000 && !stop.stop_requested(); ++tries) std::this_thread::sleep_for(1ms);
    stopped_seen = stop.stop_requested();
  });
  EXPECT_TRUE(stopped_seen);
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().status, 503);
  EXPECT_EQ(held.error().code, "run_claim_lost");
  EXPECT_EQ(held.error().message, "this change lost its hold on the chat and stopped; try again shortly");
}

TEST_F(LeaseFixture, HoldRunClaimPastItsExpiryStopsEvenIfTheStoreWouldRenew) {
  claim("change-1", kNow);
  // The lease was taken 31 s ago on the monotonic clock: its first expiry has passed.
  const auto before = sleeper->now() - 31s;
  bool ran_unstopped = false;
  auto held = hold_run_claim(state, conversation, "change-1", before,
                             [&](std::stop_token stop) { ran_unstopped = !stop.stop_requested(); });
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().code, "run_claim_lost");
  EXPECT_FALSE(ran_unstopped);
}

}  // namespace
}  // namespace rux::conversations
