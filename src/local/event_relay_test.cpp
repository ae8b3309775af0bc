// The event relay over a real outbox store and live hub: what reaches a space's
// subscriber, how a failing consumer is offered an event again, and the loop's wake-up
// and shutdown. Time moves only through the manual clock and sleeper.
#include "local/event_relay.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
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

  OutboxEvent space_renamed(std::string_view space_id = "s1") const {
    return events::build_event(stamper, "u1", "o1", space_id,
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

TEST(EventRelay, AFailingConsumerGetsTheEventAgainLaterWithoutHoldingUpTheEventsBehindIt) {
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
    const OutboxEvent a = f.space_renamed();
    const OutboxEvent b = f.space_renamed();
    const OutboxEvent both[] = {a, b};
    ASSERT_TRUE(outbox->append_outbox(both));
    auto first = std::make_shared<FlakyConsumer>("first", std::map<std::string, int>{{a.id, c.failures}});
    auto second = std::make_shared<FlakyConsumer>("second", std::map<std::string, int>{});
    OutboxRelay relay(f.inputs(outbox, {first, second}));

    relay.pass({});
    // B went all the way; A waits for the first consumer, and the second has not seen it.
    EXPECT_EQ(first->offers, (std::vector<std::string>{a.id, b.id}));
    EXPECT_EQ(second->offers, (std::vector<std::string>{b.id}));
    EXPECT_EQ(unpublished(*outbox, a), (std::vector<std::string>{a.id}));

    relay.pass({});  // too soon: A's retry is not due
    EXPECT_EQ(first->offers.size(), 2u);

    for (int i = 0; i < 4; ++i) {  // the waits double: 1 s, then 2 s
      f.sleeper->advance(seconds(1 << i));
      relay.pass({});
    }
    EXPECT_EQ(std::count(first->offers.begin(), first->offers.end(), a.id), static_cast<long>(c.offers_of_a));
    EXPECT_EQ(second->offers, (std::vector<std::string>{b.id, a.id}));  // once each
    EXPECT_TRUE(unpublished(*outbox, a).empty());
  }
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
