#include "core/domain/conversations/live_log.hpp"

#include <gtest/gtest.h>

#include "base/random.hpp"
#include "base/uuid.hpp"
#include "core/events/record_events.hpp"
#include "proto/event_envelope.hpp"
#include "proto/event_messages.hpp"
#include "proto/outbox_event.hpp"

namespace rux::conversations {
namespace {

using Kind = ConversationStreamKind;

ConversationLiveEvent notice(std::string id, std::string conversation, Kind kind = Kind::Queue) {
  return ConversationLiveEvent{.id = std::move(id),
                               .conversation_id = std::move(conversation),
                               .message_id = std::nullopt,
                               .run_id = std::nullopt,
                               .kind = kind,
                               .position = 0};
}

// Everything the subscription holds now.
std::vector<ConversationLiveEvent> drain(ConversationSubscription& subscription, bool* ended = nullptr) {
  std::vector<ConversationLiveEvent> out;
  ConversationLiveEvent item;
  for (;;) {
    const auto pulled = subscription.pull(item);
    if (pulled == ConversationSubscription::Pulled::Item) {
      out.push_back(item);
      continue;
    }
    if (ended) *ended = pulled == ConversationSubscription::Pulled::Ended;
    return out;
  }
}

std::vector<ConversationLiveEvent> drain(ConversationSubscription&& subscription) { return drain(subscription); }

std::vector<std::uint64_t> positions(const std::vector<ConversationLiveEvent>& events) {
  std::vector<std::uint64_t> out;
  for (const auto& e : events) out.push_back(e.position);
  return out;
}

struct LogFixture : ::testing::Test {
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  MemoryConversationStream log{clock, 4};

  ConversationSubscription subscribe(std::string_view org, std::string_view conversation, std::uint64_t after) {
    auto subscription = log.subscribe(org, conversation, after);
    EXPECT_TRUE(subscription && *subscription);
    return std::move(**subscription);
  }
};

TEST_F(LogFixture, NumbersNoticesAndDropsRepeatedIdsUnderAnyConversation) {
  EXPECT_EQ(log.head(), 0u);
  auto live = subscribe("o1", "c1", 0);
  log.publish("o1", notice("e1", "c1"));
  log.publish("o1", notice("e2", "c2"));
  log.publish("o1", notice("e1", "c2"));  // already logged under c1: no position used
  log.publish("o1", notice("e3", "c1"));
  EXPECT_EQ(log.head(), 3u);
  const auto heard = drain(live);
  EXPECT_EQ(positions(heard), (std::vector<std::uint64_t>{1, 3}));
  EXPECT_EQ(heard[0].id, "e1");
}

TEST_F(LogFixture, BacklogThenLiveAndKeysKeepOrganisationsApart) {
  log.publish("o1", notice("a", "c1"));
  log.publish("o2", notice("b", "c1"));  // same conversation id, other organisation
  log.publish("o1", notice("c", "c1"));

  struct Case {
    std::uint64_t after;
    std::vector<std::uint64_t> backlog;
  };
  for (const Case& c : {Case{0, {1, 3}}, Case{1, {3}}, Case{3, {}}, Case{99, {}}}) {
    SCOPED_TRACE(c.after);
    auto subscription = subscribe("o1", "c1", c.after);
    EXPECT_EQ(positions(drain(subscription)), c.backlog);
  }
  // A position from before a restart (above head) still hears what comes later.
  auto ahead = subscribe("o1", "c1", 99);
  log.publish("o1", notice("d", "c1"));
  log.publish("o2", notice("e", "c1"));
  EXPECT_EQ(positions(drain(ahead)), (std::vector<std::uint64_t>{4}));
}

TEST_F(LogFixture, KeepsTwentyFourHoursAndAnswersNothingForAPositionThatIsGone) {
  log.publish("o1", notice("old1", "c1"));
  log.publish("o1", notice("old2", "c1"));
  clock->advance_nanos(std::chrono::nanoseconds(std::chrono::hours(23)).count());
  log.publish("o1", notice("mid", "c1"));
  clock->advance_nanos(std::chrono::nanoseconds(std::chrono::hours(2)).count());
  log.publish("o1", notice("new", "c1"));  // the first two are now older than 24 hours

  EXPECT_EQ(log.oldest_dropped(), 2u);
  auto gone = log.subscribe("o1", "c1", 1);
  ASSERT_TRUE(gone);
  EXPECT_FALSE(*gone);
  EXPECT_EQ(positions(drain(**log.subscribe("o1", "c1", 2))), (std::vector<std::uint64_t>{3, 4}));
  // A dropped id no longer counts as logged.
  log.publish("o1", notice("old1", "c1"));
  EXPECT_EQ(log.head(), 5u);
}

TEST_F(LogFixture, ASlowSubscriberIsCutOffAfterWhatItQueuedAndAGoneOneIsForgotten) {
  auto slow = subscribe("o1", "c1", 0);
  for (int i = 0; i < 6; ++i) log.publish("o1", notice("n" + std::to_string(i), "c1"));
  bool ended = false;
  EXPECT_EQ(positions(drain(slow, &ended)), (std::vector<std::uint64_t>{1, 2, 3, 4}));
  EXPECT_TRUE(ended);

  bool woke = false;
  {
    auto dropped = subscribe("o1", "c1", 6);
    dropped.on_ready([&] { woke = true; });
  }
  log.publish("o1", notice("later", "c2"));  // another conversation's notice clears it
  log.publish("o1", notice("again", "c1"));
  EXPECT_FALSE(woke);
}

TEST(ConversationStreamRelay, MapsCommittedEventsToNotices) {
  auto clock = std::make_shared<ManualClock>();
  auto ids = std::make_shared<UuidV7Generator>(clock, SystemRandom::shared());
  const events::EventStamper stamper{clock, ids};
  const ConversationEventScope scope{"c1", "o1", std::optional<std::string_view>("s1"), std::nullopt};
  auto log = std::make_shared<MemoryConversationStream>(clock);
  ConversationStreamRelay relay(log);
  auto subscription = std::move(**log->subscribe("o1", "c1", 0));

  events::ConversationMessagePosted posted;
  posted.conversation_id = "c1";
  posted.message_id = "m1";
  events::ConversationRunStopped stopped;
  stopped.conversation_id = "c1";
  stopped.run_id = "r1";
  events::ConversationDeleted deleted;
  deleted.conversation_id = "c1";
  events::ConversationCreated created;
  created.conversation_id = "c1";
  const OutboxEvent posted_event =
      conversation_event(stamper, std::nullopt, scope, events::Payload::conversation_message_posted(posted));
  const std::vector<OutboxEvent> committed = {
      posted_event,
      conversation_event(stamper, std::nullopt, scope, events::Payload::conversation_created(created)),
      conversation_event(stamper, std::nullopt, scope, events::Payload::conversation_run_stopped(stopped)),
      posted_event,  // delivered again
      conversation_event(stamper, std::nullopt, scope, events::Payload::conversation_deleted(deleted)),
  };
  for (const auto& event : committed) EXPECT_TRUE(relay.consume(event));
  // Without a conversation in the envelope nothing is published.
  EXPECT_TRUE(relay.consume(build_event(stamper, std::nullopt, "o1", "s1",
                                        events::Payload::conversation_message_posted(posted))));

  const auto heard = drain(subscription);
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[0], (ConversationLiveEvent{.id = events::EventEnvelope::decode(posted_event.payload)->id,
                                             .conversation_id = "c1",
                                             .message_id = "m1",
                                             .run_id = std::nullopt,
                                             .kind = Kind::MessagePosted,
                                             .position = 1}));
  EXPECT_EQ(heard[1].kind, Kind::RunFinished);
  EXPECT_EQ(heard[1].run_id, "r1");
  EXPECT_EQ(heard[2].kind, Kind::Conversation);
  EXPECT_FALSE(heard[2].run_id);
}

TEST(ConversationStreamRelay, RunNoticesOfOneRunArePublishedOnce) {
  auto log = std::make_shared<MemoryConversationStream>(std::make_shared<ManualClock>());
  turn::ConversationStreamHub& hub = *log;
  turn::publish_run_event(&hub, "o1", "c1", "r1", turn::RunEventKind::RunStarted);
  turn::publish_run_event(&hub, "o1", "c1", "r1", turn::RunEventKind::RunStarted);
  turn::publish_run_event(&hub, "o1", "c1", "r1", turn::RunEventKind::RunFinished);
  const auto heard = drain(**log->subscribe("o1", "c1", 0));
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].id, "run_started:r1");
  EXPECT_EQ(heard[1].kind, Kind::RunFinished);
  EXPECT_EQ(heard[1].run_id, "r1");
}

}  // namespace
}  // namespace rux::conversations
