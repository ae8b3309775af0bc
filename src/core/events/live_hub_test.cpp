// The live hub: who hears a publish, and what a subscriber that stops reading costs.
#include "core/events/live_hub.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rux::events {
namespace {

using Pulled = LiveQueue<LiveInvalidation>::Pulled;

std::vector<std::string> drain(SpaceSubscription& sub, Pulled* last = nullptr) {
  std::vector<std::string> out;
  LiveInvalidation item;
  Pulled p;
  while ((p = sub.pull(item)) == Pulled::Item) out.push_back(item.resource);
  if (last) *last = p;
  return out;
}

TEST(LiveHub, EachSubscriptionOfASpaceHearsEveryPublishOnceAndNothingEarlier) {
  LiveHub hub;
  hub.publish_space_name("o1", "s1", "before");
  auto a = hub.subscribe_space("o1", "s1");
  auto b = hub.subscribe_space("o1", "s1");
  auto other = hub.subscribe_space("o1", "s2");
  // The same ids as a person's subject never match a space's.
  auto person = hub.subscribe_user("o1", "s1");
  hub.publish_space("o1", "s1", {{.resource = "entries"}, {.resource = "trash"}});
  hub.publish_space_name("o1", "s1", "runs");

  EXPECT_EQ(drain(a), (std::vector<std::string>{"entries", "trash", "runs"}));
  EXPECT_EQ(drain(b), (std::vector<std::string>{"entries", "trash", "runs"}));
  EXPECT_TRUE(drain(other).empty());
  std::string message;
  EXPECT_EQ(person.pull(message), LiveQueue<std::string>::Pulled::Empty);
}

TEST(LiveHub, ASubscriberThatFallsBehindIsDroppedAndReadsWhatItHadThenEnds) {
  LiveHub hub;
  auto slow = hub.subscribe_space("o1", "s1");
  auto quick = hub.subscribe_space("o1", "s1");
  int woken = 0;
  quick.on_ready([&] { ++woken; });
  for (std::size_t i = 0; i < kLiveQueueBound; ++i) {
    hub.publish_space_name("o1", "s1", "entries");
    LiveInvalidation item;
    ASSERT_EQ(quick.pull(item), Pulled::Item);
  }
  EXPECT_EQ(woken, 1) << "a wake-up is asked for once";
  hub.publish_space_name("o1", "s1", "one too many");

  Pulled last{};
  EXPECT_EQ(drain(slow, &last).size(), kLiveQueueBound);
  EXPECT_EQ(last, Pulled::Ended);
  EXPECT_EQ(drain(quick, &last), std::vector<std::string>{"one too many"});
  EXPECT_EQ(last, Pulled::Empty);
}

}  // namespace
}  // namespace rux::events
