// Lease, outbox and processed-event cases for every back end that serves them.
#pragma once

#include <chrono>
#include <atomic>
#include <limits>
#include <thread>
#include <vector>

#include "core/store/lease_store.hpp"
#include "core/store/outbox_store.hpp"
#include "core/store/processed_event_store.hpp"
#include "core/store/testing/store_cases.hpp"

namespace rux::store::testing {

template <class BackEnd>
class CoordinationCases : public StoreCasesTest<BackEnd> {
 protected:
  LeaseStore& leases() { return *this->stores().leases; }
  OutboxStore& outbox() { return *this->stores().outbox; }

  bool acquire(std::string_view holder, Duration ttl = std::chrono::seconds(30)) {
    auto got = leases().acquire_lease("conversation:c1", holder, ttl);
    EXPECT_TRUE(got) << got.error().chain_text();
    return got && *got;
  }
  void advance_seconds(std::int64_t s) { this->clock_->advance_nanos(s * 1'000'000'000); }

  // The ids of a listing, and its cursor or "-".
  std::string listed(std::int32_t shard, Timestamp before, std::optional<std::string_view> after,
                     std::uint64_t limit) {
    auto page = outbox().list_unpublished_outbox(shard, before, after, limit);
    EXPECT_TRUE(page);
    std::string out;
    for (const OutboxEvent& e : page->items) out += e.id + " ";
    return out + "| " + page->next_cursor.value_or("-");
  }
};

TYPED_TEST_SUITE_P(CoordinationCases);

TYPED_TEST_P(CoordinationCases, ASecondHolderWaitsForTheExpiry) {
  EXPECT_TRUE(this->acquire("a"));
  this->advance_seconds(29);
  EXPECT_FALSE(this->acquire("b"));
  this->advance_seconds(1);  // exactly at a's expiry
  EXPECT_TRUE(this->acquire("b"));
  // Now b holds it until t+60: a waits in turn.
  EXPECT_FALSE(this->acquire("a"));
  this->advance_seconds(29);
  EXPECT_FALSE(this->acquire("a"));
}

TYPED_TEST_P(CoordinationCases, TheHolderRenewsAndReleases) {
  EXPECT_TRUE(this->acquire("a"));
  this->advance_seconds(20);
  EXPECT_TRUE(this->acquire("a"));  // renewed until t+50
  this->advance_seconds(20);
  EXPECT_FALSE(this->acquire("b"));
  EXPECT_TRUE(this->acquire("a", std::chrono::seconds(1)));  // a shorter time to live moves the expiry back
  this->advance_seconds(1);
  EXPECT_TRUE(this->acquire("b"));

  ASSERT_TRUE(this->leases().release_lease("conversation:c1", "a"));  // not a's: nothing changes
  EXPECT_FALSE(this->acquire("a"));
  ASSERT_TRUE(this->leases().release_lease("conversation:c1", "b"));
  EXPECT_TRUE(this->acquire("a"));  // free at once
  EXPECT_TRUE(this->leases().release_lease("never-held", "a"));
  // Names are apart.
  auto other = this->leases().acquire_lease("conversation:c2", "b", std::chrono::seconds(30));
  EXPECT_TRUE(other && *other);
}

TYPED_TEST_P(CoordinationCases, ZeroAndOversizedTimesToLive) {
  // A time to live of zero leaves the lease free for anyone at once.
  EXPECT_TRUE(this->acquire("a", Duration{}));
  EXPECT_TRUE(this->acquire("b"));

  // A time to live too long to add keeps the lease: the next caller must not get it.
  ASSERT_TRUE(this->leases().release_lease("conversation:c1", "b"));
  const Duration huge{std::uint64_t{1} << 63, 0};
  EXPECT_TRUE(this->acquire("a", huge));
  EXPECT_FALSE(this->acquire("b"));
  this->clock_->set(Timestamp{9'000'000'000, 0});  // 2255
  EXPECT_FALSE(this->acquire("b"));
  EXPECT_TRUE(this->acquire("a", Duration{std::numeric_limits<std::uint64_t>::max(), 999'999'999}));
  EXPECT_FALSE(this->acquire("b"));
}

TYPED_TEST_P(CoordinationCases, OfManyRacingHoldersOneGetsTheLease) {
  // The clock stands still, so every caller sees the first lease live.
  std::atomic<int> winners{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < 50; ++round) {
        const std::string holder = "h" + std::to_string(i) + "-" + std::to_string(round);
        auto got = this->leases().acquire_lease("contended", holder, std::chrono::seconds(30));
        if (got && *got) ++winners;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(winners.load(), 1);
}

TYPED_TEST_P(CoordinationCases, UnpublishedEventsListPerShardInIdOrder) {
  const Timestamp t = this->t_;
  auto at = [&](const char* id, std::int32_t shard, Timestamp created) {
    OutboxEvent e = this->event(id);
    e.shard = shard;
    e.created_at = created;
    return e;
  };
  const std::vector<OutboxEvent> events = {at("e3", 3, t), at("e1", 3, t), at("e2", 3, t.plus_seconds(-1)),
                                           at("e4", 4, t), at("e5", 3, t.plus_seconds(1))};
  ASSERT_TRUE(this->outbox().append_outbox(events));
  EXPECT_TRUE(this->committed("e5"));  // appending commits the e-mails the events carry

  const Timestamp before = t.plus_seconds(1);  // e5 was created exactly then: not listed
  struct Case {
    std::int32_t shard;
    std::optional<std::string_view> after;
    std::uint64_t limit;
    const char* answer;
  };
  const Case cases[] = {
      {3, std::nullopt, 10, "e1 e2 e3 | -"},
      {3, std::nullopt, 2, "e1 e2 | e2"},
      {3, "e2", 2, "e3 | -"},
      {3, std::nullopt, 3, "e1 e2 e3 | e3"},  // a full page gives a cursor even when nothing follows
      {3, "e3", 3, "| -"},
      {3, std::nullopt, 0, "| -"},
      {4, std::nullopt, 10, "e4 | -"},
      {5, std::nullopt, 10, "| -"},
      {3, std::nullopt, std::numeric_limits<std::uint64_t>::max(), "e1 e2 e3 | -"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(this->listed(c.shard, before, c.after, c.limit), c.answer)
        << "shard " << c.shard << " after " << c.after.value_or("-") << " limit " << c.limit;
  }

  ASSERT_TRUE(this->outbox().mark_outbox_published("e2", std::chrono::hours(24)));
  ASSERT_TRUE(this->outbox().mark_outbox_published("e2", std::chrono::hours(24)));  // again: no error
  ASSERT_TRUE(this->outbox().mark_outbox_published("unknown", std::chrono::hours(24)));
  EXPECT_EQ(this->listed(3, before, std::nullopt, 10), "e1 e3 | -");
  EXPECT_EQ(this->listed(3, t.plus_seconds(2), std::nullopt, 10), "e1 e3 e5 | -");
}

TYPED_TEST_P(CoordinationCases, ProcessedMarksArePerConsumer) {
  ProcessedEventStore& processed = *this->stores().processed_events;
  EXPECT_FALSE(*processed.is_event_processed("relay", "e1"));
  ASSERT_TRUE(processed.mark_event_processed("relay", "e1", std::chrono::hours(24)));
  ASSERT_TRUE(processed.mark_event_processed("relay", "e1", std::chrono::hours(24)));
  EXPECT_TRUE(*processed.is_event_processed("relay", "e1"));
  EXPECT_FALSE(*processed.is_event_processed("mailer", "e1"));
  EXPECT_FALSE(*processed.is_event_processed("relay", "e2"));
}

REGISTER_TYPED_TEST_SUITE_P(CoordinationCases, ASecondHolderWaitsForTheExpiry, TheHolderRenewsAndReleases,
                            ZeroAndOversizedTimesToLive, OfManyRacingHoldersOneGetsTheLease,
                            UnpublishedEventsListPerShardInIdOrder,
                            ProcessedMarksArePerConsumer);

}  // namespace rux::store::testing
