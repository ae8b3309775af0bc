// A run's bookkeeping: the turn index, the queue's pause on a failed run, and the
// queue-advance job's view of newer turns.
#include <gtest/gtest.h>

#include <atomic>

#include <future>
#include <thread>

#include "core/agent/turn/conversation_runs.hpp"
#include "core/agent/turn/testing/conversation_probes.hpp"
#include "core/agent/turn/testing/forwarding_conversation_store.hpp"
#include "core/events/build_event.hpp"
#include "core/identity/testing/hosted_setup.hpp"
#include "core/jobs/job_queue.hpp"
#include "core/jobs/memory_job_transport.hpp"
#include "core/store/conversation_store.hpp"
#include "core/store/conversation_ux_store.hpp"
#include "core/store/outbox_store.hpp"
#include "core/store/turn_store.hpp"

namespace rux::turn {
namespace {

class ConversationRunsTest : public ::testing::Test {
 protected:
  ConversationRunsTest() {
    app_ = std::make_shared<AppState>(hosted_.state);
    ConversationRecord c;
    c.id = "c1";
    c.organisation_id = "o1";
    c.user_id = "u1";
    c.workspace_id = "w1";
    c.created_at = c.updated_at = hosted_.clock->now();
    EXPECT_TRUE(app_->stores.conversations->create_conversation(c, {}));
    queue_ = std::make_shared<jobs::JobQueue>(app_->stores.jobs, transport_, hosted_.clock, app_->ids);
  }

  JobRecord turn_job() {
    jobs::NewJob job;
    job.job_type = "agent.turn";
    job.payload = boost::json::object{};
    job.organisation_id = "o1";
    job.resource_id = "c1";
    auto done = queue_->enqueue(job);
    EXPECT_TRUE(done);
    return **app_->stores.jobs->get_job(done->job_id);
  }

  void hold(const std::string& run_id) {
    EXPECT_FALSE(*app_->stores.conversations->start_run("o1", "c1", store::StoredClaim{run_id, {}, {}}));
  }
  bool held_by_nobody() { return testing::run_record_gone(*app_, "c1"); }
  void queue_waiting() { testing::queue_waiting_message(*app_, "c1"); }
  std::optional<QueuePauseReason> paused() { return app_->stores.conversation_ux->list_queue("o1", "c1")->paused; }
  std::size_t pause_events() { return testing::outbox_count(*app_, "conversation.queue_paused"); }
  jobs::JobContext context() {
    jobs::JobContext c;
    c.store = app_->stores.jobs;
    c.app_context = app_;
    return c;
  }

  rux::testing::HostedSetup hosted_;
  std::shared_ptr<AppState> app_;
  std::shared_ptr<jobs::MemoryJobTransport> transport_ =
      std::make_shared<jobs::MemoryJobTransport>(jobs::MemoryTransportSettings{}, hosted_.sleeper);
  std::shared_ptr<jobs::JobQueue> queue_;
};

TEST_F(ConversationRunsTest, TurnIndexKeepsTheFurthestStateOfTheNewestRun) {
  JobRecord first = turn_job();
  sync_turn_index(app_, first, JobStatus::Running);
  first.status = JobStatus::Succeeded;
  first.finished_at = hosted_.clock->now();
  turn_index_hook(app_, first);
  sync_turn_index(app_, first, JobStatus::Running);  // a late write of the earlier state
  auto entry = app_->stores.turns->get_turn("o1", "c1");
  ASSERT_TRUE(entry && *entry);
  EXPECT_EQ((*entry)->status, JobStatus::Succeeded);
  EXPECT_EQ((*entry)->workspace_id, "w1");
  EXPECT_EQ((*entry)->finished_at, first.finished_at);

  hosted_.clock->advance_nanos(1'000'000'000);
  const JobRecord second = turn_job();
  sync_turn_index(app_, second, JobStatus::Running);
  EXPECT_EQ((*app_->stores.turns->get_turn("o1", "c1"))->job_id, second.id);
}

TEST_F(ConversationRunsTest, FailedRunPausesOnlyAWaitingQueueOnce) {
  hold("r1");
  ASSERT_TRUE(advance_conversation_queue(*app_, "o1", "c1", "r1", QueuePauseReason::Failed));
  EXPECT_TRUE(held_by_nobody());
  EXPECT_FALSE(paused());

  queue_waiting();
  hold("r2");
  ASSERT_TRUE(advance_conversation_queue(*app_, "o1", "c1", "r2", QueuePauseReason::Cancelled));
  EXPECT_EQ(paused(), QueuePauseReason::Cancelled);
  EXPECT_EQ(pause_events(), 1u);

  // Already paused: the first reason stays, no second event.
  ASSERT_TRUE(advance_conversation_queue(*app_, "o1", "c1", "r3", QueuePauseReason::Stopped));
  EXPECT_EQ(paused(), QueuePauseReason::Cancelled);
  EXPECT_EQ(pause_events(), 1u);
}

TEST_F(ConversationRunsTest, QueueAdvanceJobLeavesTheQueueToANewerTurn) {
  queue_waiting();
  const JobRecord old_run = turn_job();
  hosted_.clock->advance_nanos(1'000'000'000);
  (void)turn_job();
  hold(old_run.id);
  jobs::JobContext c = context();
  const jobs::RunOutcome outcome =
      run_queue_advance_job(c, jobs::QueueAdvancePayload{"o1", "c1", old_run.id, QueuePauseReason::Stopped});
  EXPECT_EQ(outcome.kind, jobs::RunOutcome::Kind::Succeeded);
  EXPECT_TRUE(held_by_nobody());
  EXPECT_FALSE(paused());

  // The run's own job is the newest: the full advance pauses the waiting queue.
  jobs::JobContext own = context();
  const JobRecord newest = turn_job();
  EXPECT_EQ(run_queue_advance_job(own, jobs::QueueAdvancePayload{"o1", "c1", newest.id, QueuePauseReason::Stopped})
                .kind,
            jobs::RunOutcome::Kind::Succeeded);
  EXPECT_EQ(paused(), QueuePauseReason::Stopped);
}

// Reads of the conversation wait until the test lets them go.
class SlowReads final : public testing::ForwardingConversationStore {
 public:
  using ForwardingConversationStore::ForwardingConversationStore;
  R<std::optional<ConversationRecord>> get_conversation(sv o, sv id) override {
    started.set_value();
    release.get_future().wait();
    return in_->get_conversation(o, id);
  }
  std::promise<void> started;
  std::promise<void> release;
};

TEST_F(ConversationRunsTest, TurnIndexGivesUpAfterTwoSecondsAndWritesNothingLate) {
  auto slow = std::make_shared<SlowReads>(app_->stores.conversations);
  app_->stores.conversations = slow;
  const JobRecord job = turn_job();
  std::atomic<bool> returned = false;
  std::thread sync([&] {
    sync_turn_index(app_, job, JobStatus::Running);
    returned = true;
  });
  slow->started.get_future().wait();
  // Time moves until the wait gives up: the waiting thread may read its deadline only
  // after a first move, so one move of two seconds could come too early.
  while (!returned) {
    hosted_.sleeper->advance(std::chrono::seconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  sync.join();  // returned while the read still waits
  slow->release.set_value();
  // The abandoned write sees it is late; give its thread the chance to (not) write.
  for (int i = 0; i < 50; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(*app_->stores.turns->get_turn("o1", "c1"));
}

}  // namespace
}  // namespace rux::turn
