// The in-memory transport on a manual monotonic time: leases and delayed returns move
// only when the test moves the time.
#include "core/jobs/memory_job_transport.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace rux::jobs {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class MemoryTransportTest : public ::testing::Test {
 protected:
  static JobNotice notice(std::string id, JobPriority priority = JobPriority::Normal) {
    return JobNotice{std::move(id), "file.purge", std::nullopt, priority};
  }
  std::vector<JobDeliveryPtr> claim(std::size_t max = 10, JobPriority priority = JobPriority::Normal) {
    auto got = transport_->claim_deliveries("file.purge", priority, max, milliseconds(0));
    EXPECT_TRUE(got);
    return got ? *got : std::vector<JobDeliveryPtr>{};
  }
  QueueCounts counts(JobPriority priority = JobPriority::Normal) {
    return *transport_->queue_counts("file.purge", priority);
  }

  std::shared_ptr<ManualSleeper> sleeper_ = std::make_shared<ManualSleeper>();
  std::shared_ptr<MemoryJobTransport> transport_ =
      std::make_shared<MemoryJobTransport>(MemoryTransportSettings{}, sleeper_);
};

TEST_F(MemoryTransportTest, AJobIsQueuedOnceUntilItsDeliveryIsAcknowledged) {
  ASSERT_TRUE(transport_->publish(notice("j1")));
  ASSERT_TRUE(transport_->publish(notice("j1")));
  EXPECT_EQ(counts(), (QueueCounts{1, 0}));

  auto got = claim();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]->notice(), notice("j1"));
  EXPECT_EQ(got[0]->delivery_count(), 1u);
  EXPECT_EQ(counts(), (QueueCounts{0, 1}));
  ASSERT_TRUE(transport_->publish(notice("j1")));  // in flight: nothing queued
  EXPECT_EQ(counts(), (QueueCounts{0, 1}));

  got[0]->retry_after(seconds(5));
  ASSERT_TRUE(transport_->publish(notice("j1")));  // returning: nothing queued either
  EXPECT_EQ(counts(), (QueueCounts{0, 0}));          // and a return is neither queued nor in flight

  sleeper_->advance(seconds(5));
  got = claim();
  ASSERT_EQ(got.size(), 1u);
  got[0]->ack();
  EXPECT_EQ(counts(), (QueueCounts{0, 0}));
  ASSERT_TRUE(transport_->publish(notice("j1")));  // free again
  EXPECT_EQ(counts(), (QueueCounts{1, 0}));

  // republish queues a second notice whatever is there, under a new delivery id.
  ASSERT_TRUE(transport_->republish(notice("j1")));
  got = claim();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NE(got[0]->delivery_id(), got[1]->delivery_id());
  EXPECT_EQ(got[1]->delivery_count(), 2u);
}

TEST_F(MemoryTransportTest, AnUnsettledDeliveryComesBackWhenItsLeaseRunsOut) {
  ASSERT_TRUE(transport_->publish(notice("j1")));
  auto first = claim();
  ASSERT_EQ(first.size(), 1u);
  sleeper_->advance(seconds(20));
  first[0]->extend_lease();  // now leased until 50 s
  sleeper_->advance(seconds(29));
  EXPECT_TRUE(claim().empty());
  sleeper_->advance(seconds(1));

  auto second = claim();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0]->delivery_id(), first[0]->delivery_id());
  EXPECT_EQ(second[0]->delivery_count(), 2u);

  // The first delivery is over: settling or extending it changes nothing.
  first[0]->ack();
  first[0]->extend_lease();
  EXPECT_EQ(counts(), (QueueCounts{0, 1}));
  ASSERT_TRUE(transport_->publish(notice("j1")));  // still guarded
  EXPECT_EQ(counts(), (QueueCounts{0, 1}));
  sleeper_->advance(seconds(30));
  EXPECT_EQ(claim()[0]->delivery_count(), 3u);
}

TEST_F(MemoryTransportTest, ADelayedReturnKeepsItsDeliveryIdAndCountsUp) {
  ASSERT_TRUE(transport_->publish(notice("j1")));
  auto first = claim();
  first[0]->retry_after(seconds(5));
  first[0]->retry_after(seconds(1));  // settled already: no effect
  sleeper_->advance(milliseconds(4999));
  EXPECT_TRUE(claim().empty());
  sleeper_->advance(milliseconds(1));
  auto again = claim();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0]->delivery_id(), first[0]->delivery_id());
  EXPECT_EQ(again[0]->delivery_count(), 2u);
}

TEST_F(MemoryTransportTest, ClaimsTakeOnlyTheirPriorityAndAtMostMax) {
  ASSERT_TRUE(transport_->publish(notice("n1")));
  ASSERT_TRUE(transport_->publish(notice("n2")));
  ASSERT_TRUE(transport_->publish(notice("h1", JobPriority::High)));
  EXPECT_TRUE(claim(0).empty());
  auto high = claim(10, JobPriority::High);
  ASSERT_EQ(high.size(), 1u);
  EXPECT_EQ(high[0]->notice().id, "h1");
  auto normal = claim(1);
  ASSERT_EQ(normal.size(), 1u);
  EXPECT_EQ(normal[0]->notice().id, "n1");  // first in, first out
  EXPECT_EQ(claim(5)[0]->notice().id, "n2");
  EXPECT_TRUE(claim(5, JobPriority::High).empty());
}

TEST_F(MemoryTransportTest, AWaitingClaimWakesForAPublishOrItsStop) {
  std::vector<JobDeliveryPtr> got;
  std::thread waiter([&] {
    // The manual time never reaches the 1 h deadline: only the publish ends this wait.
    got = *transport_->claim_deliveries("file.purge", JobPriority::Normal, 1, std::chrono::hours(1));
  });
  std::this_thread::sleep_for(milliseconds(20));
  ASSERT_TRUE(transport_->publish(notice("j1")));
  waiter.join();
  ASSERT_EQ(got.size(), 1u);

  std::stop_source stop;
  std::thread stopped([&] {
    got = *transport_->claim_deliveries("file.purge", JobPriority::Normal, 1, std::chrono::hours(1), stop.get_token());
  });
  std::this_thread::sleep_for(milliseconds(20));
  stop.request_stop();
  stopped.join();
  EXPECT_TRUE(got.empty());
}

TEST_F(MemoryTransportTest, EventsReplayFromAPositionThenStreamLive) {
  boost::json::value data = {{"status", "running"}};
  ASSERT_TRUE(transport_->publish_job_event("other", "job.progress", 9));
  const std::uint64_t s1 = *transport_->publish_job_event("j1", "job.progress", 1);
  const std::uint64_t s2 = *transport_->publish_job_event("j1", "job.progress", 2);
  ASSERT_TRUE(transport_->publish_job_event("other", "job.progress", 9));
  const std::uint64_t s3 = *transport_->publish_job_event("j1", "job.status", data);
  // Each job counts its own events from 1, whatever other jobs publish between them.
  EXPECT_EQ(std::vector<std::uint64_t>({s1, s2, s3}), std::vector<std::uint64_t>({1, 2, 3}));

  auto all = std::move(*transport_->subscribe_job_events("j1", 0));
  auto tail = std::move(*transport_->subscribe_job_events("j1", s2));
  std::stop_source stop;
  for (std::uint64_t seq : {s1, s2, s3}) EXPECT_EQ(all->next(stop.get_token())->value().seq, seq);
  auto third = tail->next(stop.get_token());
  EXPECT_EQ(third->value().seq, s3);
  EXPECT_EQ(third->value().data, data);

  // Live: another job's event never shows; this job's does, once.
  ASSERT_TRUE(transport_->publish_job_event("other", "job.progress", 10));
  const std::uint64_t s4 = *transport_->publish_job_event("j1", "job.progress", 4);
  EXPECT_EQ(s4, 4u);
  EXPECT_EQ(all->next(stop.get_token())->value().seq, s4);
  EXPECT_EQ(tail->next(stop.get_token())->value().seq, s4);
  stop.request_stop();
  EXPECT_FALSE(all->next(stop.get_token()));
}

// A follower without a thread polls, then asks to be woken: the waker fires once per
// request, on the next event of its own job only, or at once when something waits.
TEST_F(MemoryTransportTest, AFollowerIsWokenByItsJobsNextEventAndReadsEveryEventHoweverLate) {
  auto stream = std::move(*transport_->subscribe_job_events("j1", 0));
  std::expected<JobEvent, std::string> got;
  EXPECT_EQ(stream->poll(got), JobEventStream::Polled::Empty);

  int woken = 0;
  stream->on_ready([&] { ++woken; });
  ASSERT_TRUE(transport_->publish_job_event("other", "job.progress", 0));
  EXPECT_EQ(woken, 0);
  for (int i = 1; i <= 5000; ++i) ASSERT_TRUE(transport_->publish_job_event("j1", "job.progress", i));
  EXPECT_EQ(woken, 1);  // one request, one wake
  stream->on_ready([&] { ++woken; });
  EXPECT_EQ(woken, 2);  // events wait already: at once

  // Nothing is dropped for a reader that fell far behind.
  for (std::uint64_t seq = 1; seq <= 5000; ++seq) {
    ASSERT_EQ(stream->poll(got), JobEventStream::Polled::Item);
    ASSERT_EQ(got->seq, seq);
  }
  EXPECT_EQ(stream->poll(got), JobEventStream::Polled::Empty);

  // A replaced waker never fires; the transport's end wakes and ends the stream.
  auto transport = std::make_unique<MemoryJobTransport>(MemoryTransportSettings{}, sleeper_);
  auto ending = std::move(*transport->subscribe_job_events("j2", 0));
  int first = 0, second = 0;
  ending->on_ready([&] { ++first; });
  ending->on_ready([&] { ++second; });
  transport.reset();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(ending->poll(got), JobEventStream::Polled::Ended);

  // Following a job that has written nothing leaves nothing behind once the follower
  // goes; the job's first event then starts its log afresh.
  {
    auto follower = transport_->subscribe_job_events("quiet", 0);
    ASSERT_TRUE(follower);
    EXPECT_TRUE(transport_->has_event_log("quiet"));
  }
  EXPECT_FALSE(transport_->has_event_log("quiet"));
  ASSERT_EQ(*transport_->publish_job_event("quiet", "job.progress", 1), 1u);
  auto late = std::move(*transport_->subscribe_job_events("quiet", 0));
  ASSERT_EQ(late->poll(got), JobEventStream::Polled::Item);
  EXPECT_EQ(got->seq, 1u);
}

TEST_F(MemoryTransportTest, EventLogsExpireAfterTheJobsFinalStatus) {
  ASSERT_TRUE(transport_->publish_job_event("done", "job.status", {{"status", "succeeded"}}));
  ASSERT_TRUE(transport_->publish_job_event("open", "job.status", {{"status", "running"}}));
  sleeper_->advance(seconds(599));
  ASSERT_TRUE(transport_->publish_job_event("x", "job.progress", 1));
  EXPECT_TRUE(transport_->has_event_log("done"));
  sleeper_->advance(seconds(1));
  ASSERT_TRUE(transport_->publish_job_event("x", "job.progress", 2));  // any job's event sweeps
  EXPECT_FALSE(transport_->has_event_log("done"));
  EXPECT_TRUE(transport_->has_event_log("open"));
}

TEST_F(MemoryTransportTest, DeadLettersKeepTheNewestHundred) {
  for (int i = 0; i < 101; ++i)
    ASSERT_TRUE(transport_->dead_letter(notice("j" + std::to_string(i)), JobFailure{"dead", "d"}));
  const auto kept = transport_->kept_dead_letters();
  ASSERT_EQ(kept.size(), 100u);
  EXPECT_EQ(kept.front().first.id, "j1");
  EXPECT_EQ(kept.back().first.id, "j100");
}

TEST_F(MemoryTransportTest, AnnouncedKindsAndValues) {
  EXPECT_FALSE(*transport_->kind_is_served("file.purge"));
  ASSERT_TRUE(transport_->announce_kind("file.purge"));
  EXPECT_TRUE(*transport_->kind_is_served("file.purge"));
  EXPECT_FALSE(*transport_->kind_is_served("gdpr.export"));
  EXPECT_EQ(*transport_->get_value("k"), std::nullopt);
  ASSERT_TRUE(transport_->put_value("k", "1"));
  ASSERT_TRUE(transport_->put_value("k", "2"));
  EXPECT_EQ(*transport_->get_value("k"), "2");
}

TEST_F(MemoryTransportTest, ADownTransportRefusesTrafficButNotBookkeeping) {
  ASSERT_TRUE(transport_->publish(notice("j1")));
  auto held = claim();
  transport_->set_up(false);
  EXPECT_FALSE(transport_->is_up());
  const TransportError down{"transport is down"};
  EXPECT_EQ(transport_->publish(notice("j2")).error(), down);
  EXPECT_EQ(transport_->claim_deliveries("file.purge", JobPriority::Normal, 1, milliseconds(0)).error(), down);
  EXPECT_EQ(transport_->publish_job_event("j1", "job.progress", 1).error(), down);
  EXPECT_EQ(transport_->notify_cancel("j1").error(), down);
  EXPECT_EQ(transport_->dead_letter(notice("j1"), JobFailure{}).error(), down);
  EXPECT_TRUE(transport_->announce_kind("file.purge"));
  EXPECT_EQ(counts(), (QueueCounts{0, 1}));
  held[0]->ack();
  EXPECT_EQ(counts(), (QueueCounts{0, 0}));
}

TEST_F(MemoryTransportTest, CancellationsReachListenersFromTheirSubscription) {
  ASSERT_TRUE(transport_->notify_cancel("before"));  // nobody listens: dropped
  auto stream = std::move(*transport_->cancellations());
  ASSERT_TRUE(transport_->notify_cancel("j1"));
  EXPECT_EQ(stream->next({}), "j1");
  std::stop_source stop;
  stop.request_stop();
  EXPECT_EQ(stream->next(stop.get_token()), std::nullopt);
}

}  // namespace
}  // namespace rux::jobs
