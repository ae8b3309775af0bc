// The event relay over a real outbox store and live hub: what reaches a space's
// subscriber, how a failing consumer is offered an event again, and the loop's wake-up
// and shutdown. Time moves only through the manual clock and sleeper.
#include "local/event_relay.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <utility>
#include <map>
#include <mutex>
#include <set>

#include "base/random.hpp"
#include "base/uuid.hpp"
#include "core/events/build_event.hpp"
#include "core/store/memory/memory_stores.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"
#include "core/store/sqlite/test_support.hpp"
#include "local/background_tasks.hpp"
#include "proto/event_messages.hpp"
#include "proto/outbox_event.hpp"

namespace rux::local {
namespace {

using std::chrono::seconds;

struct Fixture {
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<ManualSleeper> sleeper = std::make_shared<ManualSleeper>();
  std::shared_ptr<store::OutboxBell> bell = std::make_shared<store::OutboxBell>();
  std::shared_ptr<events::LiveHub> hub = std::make_shared<events::LiveHub>();
  events::EventStamper stamper{clock, std::make_shared<UuidV7Generator>(clock, std::make_shared<SeededRandom>(7))};

  OutboxEvent space_renamed(std::string_view space_id = "s1", std::string_view organisation_id = "o1") const {
    return events::build_event(stamper, "u1", organisation_id, space_id,
                               events::Payload::workspace_updated({.changed_fields = {"name"}, .time_zone = ""}));
  }

  RelayInputs inputs(std::shared_ptr<store::OutboxStore> outbox,
                     std::vector<std::shared_ptr<events::OutboxConsumer>> consumers) const {
    return RelayInputs{.outboxes = {std::move(outbox)},
                       .consumers = std::move(consumers),
                       .clock = clock,
                       .sleeper = sleeper,
                       .bell = bell,
                       .settings = {}};
  }
};

std::vector<std::string> unpublished(store::OutboxStore& outbox, const OutboxEvent& of) {
  auto page = outbox.list_unpublished_outbox(of.shard, Timestamp{9'999'999'999, 0}, std::nullopt, 100);
  EXPECT_TRUE(page);
  std::vector<std::string> ids;
  for (const OutboxEvent& e : page->items) ids.push_back(e.id);
  return ids;
}

std::vector<events::LiveInvalidation> drain(events::SpaceSubscription& subscription) {
  std::vector<events::LiveInvalidation> out;
  events::LiveInvalidation item;
  while (subscription.pull(item) == events::LiveQueue<events::LiveInvalidation>::Pulled::Item) out.push_back(item);
  return out;
}

TEST(EventRelay, CommittedSpaceUpdatesOfEachOutboxReachTheirSpacesSubscribersOnceAndAreMarkedPublished) {
  Fixture f;
  auto outbox = store::memory::make_outbox_store(std::make_shared<store::memory::MemoryStore>(f.clock));
  auto other_outbox = store::memory::make_outbox_store(std::make_shared<store::memory::MemoryStore>(f.clock));
  auto first_space = f.hub->subscribe_space("o1", "s1");
  auto second_space = f.hub->subscribe_space("o1", "s2");
  auto quiet_space = f.hub->subscribe_space("o1", "s3");
  const OutboxEvent first = f.space_renamed("s1");
  const OutboxEvent second = f.space_renamed("s2");
  ASSERT_TRUE(outbox->append_outbox(std::span(&first, 1)));
  ASSERT_TRUE(other_outbox->append_outbox(std::span(&second, 1)));

  RelayInputs inputs = f.inputs(outbox, local_consumer_chain(f.hub));
  inputs.outboxes.push_back(other_outbox);
  OutboxRelay relay(std::move(inputs));
  relay.pass({});
  relay.pass({});  // a published event is not offered again

  const std::vector<events::LiveInvalidation> once{{.resource = "workspace"}};
  EXPECT_EQ(drain(first_space), once);
  EXPECT_EQ(drain(second_space), once);
  EXPECT_TRUE(drain(quiet_space).empty());
  EXPECT_TRUE(unpublished(*outbox, first).empty());
  EXPECT_TRUE(unpublished(*other_outbox, second).empty());
}

// Fails on the events it was told to, a given number of times each; records every offer.
class FlakyConsumer final : public events::OutboxConsumer {
 public:
  FlakyConsumer(std::string name, std::map<std::string, int> failures) : name_(std::move(name)), failures_(std::move(failures)) {}
  [[nodiscard]] std::string_view name() const override { return name_; }
  [[nodiscard]] std::expected<void, std::string> consume(const OutboxEvent& event) override {
    offers.push_back(event.id);
    if (auto it = failures_.find(event.id); it != failures_.end() && it->second > 0) {
      --it->second;
      return std::unexpected("down");
    }
    return {};
  }
  [[nodiscard]] int max_retries() const override { return 2; }
  std::vector<std::string> offers;

 private:
  std::string name_;
  std::map<std::string, int> failures_;
};

// An organisation id whose events land in `shard`.
std::string organisation_in_shard(std::int32_t shard) {
  for (int i = 0;; ++i) {
    std::string id = "org-" + std::to_string(i);
    if (events::event_shard(id) == shard) return id;
  }
}

TEST(EventRelay, AFailingConsumerGetsTheEventAgainLaterHoldingUpOnlyItsOwnShard) {
  struct Case {
    const char* name;
    int failures;               // of the first consumer on event A
    std::size_t offers_of_a;    // how often the first consumer saw A in the end
  };
  const Case cases[] = {
      {"recovers on the first retry", 1, 2},
      {"recovers on the last retry", 2, 3},
      {"never recovers: given up after the retries", 100, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    auto outbox = store::memory::make_outbox_store(std::make_shared<store::memory::MemoryStore>(f.clock));
    const std::int32_t blocked_shard = events::event_shard("o1");
    const OutboxEvent a = f.space_renamed();
    const OutboxEvent b = f.space_renamed();
    const OutboxEvent elsewhere = f.space_renamed("s1", organisation_in_shard((blocked_shard + 1) % 16));
    const OutboxEvent all[] = {a, b, elsewhere};
    ASSERT_TRUE(outbox->append_outbox(all));
    auto first = std::make_shared<FlakyConsumer>("first", std::map<std::string, int>{{a.id, c.failures}});
    auto second = std::make_shared<FlakyConsumer>("second", std::map<std::string, int>{});
    OutboxRelay relay(f.inputs(outbox, {first, second}));

    relay.pass({});
    // A waits for the first consumer and B, later in A's shard, waits behind it; the
    // event of the next shard went all the way.
    EXPECT_EQ(first->offers, (std::vector<std::string>{a.id, elsewhere.id}));
    EXPECT_EQ(second->offers, (std::vector<std::string>{elsewhere.id}));
    EXPECT_EQ(unpublished(*outbox, a), (std::vector<std::string>{a.id, b.id}));
    EXPECT_TRUE(unpublished(*outbox, elsewhere).empty());

    relay.pass({});  // too soon: A's retry is not due, and B still waits
    EXPECT_EQ(first->offers.size(), 2u);

    for (int i = 0; i < 4; ++i) {  // the waits double: 1 s, then 2 s
      f.sleeper->advance(seconds(1 << i));
      relay.pass({});
    }
    EXPECT_EQ(std::count(first->offers.begin(), first->offers.end(), a.id), static_cast<long>(c.offers_of_a));
    // Once each, in the shard's order.
    EXPECT_EQ(second->offers, (std::vector<std::string>{elsewhere.id, a.id, b.id}));
    EXPECT_TRUE(unpublished(*outbox, a).empty());
  }
}

TEST(EventRelay, AnEventHeldBehindALaterCommittedOneKeepsWhatItWentThrough) {
  Fixture f;
  auto outbox = store::memory::make_outbox_store(std::make_shared<store::memory::MemoryStore>(f.clock));
  // A is stamped first but committed after B, as a slow write does: it sorts ahead of B.
  const OutboxEvent a = f.space_renamed();
  const OutboxEvent b = f.space_renamed();
  ASSERT_LT(a.id, b.id);
  auto first = std::make_shared<FlakyConsumer>("first", std::map<std::string, int>{{a.id, 1}});
  auto second = std::make_shared<FlakyConsumer>("second", std::map<std::string, int>{{b.id, 1}});
  OutboxRelay relay(f.inputs(outbox, {first, second}));

  ASSERT_TRUE(outbox->append_outbox(std::span(&b, 1)));
  relay.pass({});  // B passed the first consumer and waits for the second
  ASSERT_TRUE(outbox->append_outbox(std::span(&a, 1)));
  relay.pass({});  // A waits for the first consumer, and B behind it
  f.sleeper->advance(seconds(1));
  relay.pass({});

  EXPECT_EQ(first->offers, (std::vector<std::string>{b.id, a.id, a.id}));
  EXPECT_EQ(second->offers, (std::vector<std::string>{b.id, a.id, b.id}));
  EXPECT_TRUE(unpublished(*outbox, a).empty());
}

// An outbox that notes the size of every page it answers, by shard.
class CountingOutbox final : public store::OutboxStore {
 public:
  explicit CountingOutbox(std::shared_ptr<store::OutboxStore> inner) : inner_(std::move(inner)) {}
  store::StoreResult<void> append_outbox(std::span<const OutboxEvent> events) override {
    return inner_->append_outbox(events);
  }
  store::StoreResult<void> mark_outbox_published(std::string_view event_id, store::Duration retention) override {
    return inner_->mark_outbox_published(event_id, retention);
  }
  store::StoreResult<store::Page<OutboxEvent>> list_unpublished_outbox(std::int32_t shard, Timestamp before,
                                                                       std::optional<std::string_view> after,
                                                                       std::uint64_t limit) override {
    auto page = inner_->list_unpublished_outbox(shard, before, after, limit);
    if (page) pages[shard].push_back(page->items.size());
    return page;
  }
  std::map<std::int32_t, std::vector<std::size_t>> pages;

 private:
  std::shared_ptr<store::OutboxStore> inner_;
};

TEST(EventRelay, APassReadsEachShardInPagesOf500) {
  Fixture f;
  auto outbox = std::make_shared<CountingOutbox>(
      store::memory::make_outbox_store(std::make_shared<store::memory::MemoryStore>(f.clock)));
  const std::string organisation = organisation_in_shard(3);
  std::vector<OutboxEvent> written;
  for (int i = 0; i < 1200; ++i) written.push_back(f.space_renamed("s1", organisation));
  ASSERT_TRUE(outbox->append_outbox(written));
  auto counted = std::make_shared<FlakyConsumer>("counted", std::map<std::string, int>{});
  OutboxRelay relay(f.inputs(outbox, {counted}));

  relay.pass({});
  EXPECT_EQ(counted->offers.size(), 1200u);
  EXPECT_EQ(outbox->pages[3], (std::vector<std::size_t>{500, 500, 200}));
  EXPECT_EQ(outbox->pages.size(), 16u);
  EXPECT_EQ(outbox->pages[0], (std::vector<std::size_t>{0}));  // an empty shard costs one read
  EXPECT_TRUE(unpublished(*outbox, written.front()).empty());

}

// Writes one event into a later shard while it handles the first event it is offered.
class WritingConsumer final : public events::OutboxConsumer {
 public:
  WritingConsumer(std::function<void()> write) : write_(std::move(write)) {}
  [[nodiscard]] std::string_view name() const override { return "writing"; }
  [[nodiscard]] std::expected<void, std::string> consume(const OutboxEvent& event) override {
    offers.push_back(event.id);
    if (write_) std::exchange(write_, nullptr)();
    return {};
  }
  [[nodiscard]] int max_retries() const override { return 2; }
  std::vector<std::string> offers;

 private:
  std::function<void()> write_;
};

TEST(EventRelay, AnEventWrittenDuringAPassWaitsForTheNextPass) {
  Fixture f;
  auto outbox = store::memory::make_outbox_store(std::make_shared<store::memory::MemoryStore>(f.clock));
  const OutboxEvent early = f.space_renamed("s1", organisation_in_shard(3));
  ASSERT_TRUE(outbox->append_outbox(std::span(&early, 1)));
  OutboxEvent late;
  auto consumer = std::make_shared<WritingConsumer>([&] {
    f.clock->advance_nanos(1'000'000'000);
    late = f.space_renamed("s1", organisation_in_shard(4));
    ASSERT_TRUE(outbox->append_outbox(std::span(&late, 1)));
  });
  OutboxRelay relay(f.inputs(outbox, {consumer}));

  relay.pass({});
  EXPECT_EQ(consumer->offers, (std::vector<std::string>{early.id}));
  relay.pass({});
  EXPECT_EQ(consumer->offers, (std::vector<std::string>{early.id, late.id}));
}

TEST(EventRelay, TheLoopWakesWhenAWriteCommitsEventsAndEndsAtShutdown) {
  Fixture f;
  store::sqlite::test_support::ScratchFolder folder;
  store::sqlite::OpenOptions options;
  options.outbox_bell = f.bell;
  auto outbox = store::sqlite::make_outbox_store(store::sqlite::test_support::open_store(folder, f.clock, options));

  std::mutex mu;
  std::condition_variable cv;
  bool ready = false;
  auto subscriber = f.hub->subscribe_space("o1", "s1");
  subscriber.on_ready([&] {
    std::lock_guard lock(mu);
    ready = true;
    cv.notify_all();
  });

  auto relay = std::make_shared<OutboxRelay>(f.inputs(outbox, local_consumer_chain(f.hub)));
  auto tasks = std::make_unique<BackgroundTasks>();
  tasks->spawn("event relay", [relay](std::stop_token stop) { relay->run(stop); });

  // The period is seconds of the sleeper's time, which never moves here: only the
  // store's bell can bring the event out.
  const OutboxEvent event = f.space_renamed();
  ASSERT_TRUE(outbox->append_outbox(std::span(&event, 1)));
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return ready; }));
  }
  EXPECT_EQ(drain(subscriber), (std::vector<events::LiveInvalidation>{{.resource = "workspace"}}));

  tasks->stop();  // returns only once the loop has ended
  EXPECT_EQ(f.bell->rings(), 1u);
  tasks.reset();
}

}  // namespace
}  // namespace rux::local
