#include "core/domain/conversations/backfill.hpp"

#include <gtest/gtest.h>

#include "base/record_codec_impl.hpp"
#include "core/domain/conversations/conversation_test_setup.hpp"
#include "core/store/conversation_people_store.hpp"
#include "core/store/cursor_store.hpp"

namespace rux::conversations {
namespace {

using testing::ConversationSetup;

// A monotonic clock that moves on by `step` each time it is read.
struct SteppingSleeper final : Sleeper {
  std::chrono::seconds step;
  mutable std::chrono::steady_clock::time_point at{};
  explicit SteppingSleeper(std::chrono::seconds s) : step(s) {}
  std::chrono::steady_clock::time_point now() const override {
    const auto t = at;
    at += step;
    return t;
  }
  void sleep_for(std::chrono::nanoseconds) const override {}
};

TEST(Backfill, APassOverAnEmptyInstallationThenTheCatchUpOnceReleased) {
  ConversationSetup s;
  const auto first = backfill_participants(s.state);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(*first, 0u);
  auto saved = load_backfill_state(s.state);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->completed_passes, 1u);
  EXPECT_FALSE(saved->caught_up);

  // Held back while people are not released: nothing changes.
  ASSERT_TRUE(backfill_participants(s.state));
  EXPECT_EQ(*load_backfill_state(s.state), *saved);

  s.open_gate();
  ASSERT_TRUE(backfill_participants(s.state));
  saved = load_backfill_state(s.state);
  EXPECT_EQ(saved->completed_passes, 2u);
  EXPECT_TRUE(saved->caught_up);
  EXPECT_FALSE(saved->catching_up);
  const auto round = backfill_round(s.state);
  ASSERT_TRUE(round);
  EXPECT_TRUE(round->nothing_to_do);
}

TEST(Backfill, AWalkStoppedAfterTwoPagesResumesWithTheThird) {
  ConversationSetup s;
  for (int i = 0; i < 250; ++i) {
    char id[8];
    std::snprintf(id, sizeof id, "c%03d", i);
    s.conversation(id, "ana", "w1", i % 2 ? std::optional<std::string>("workspace") : std::nullopt);
  }
  // Each read of the clock takes 25 s: two pages fit in the round's 60 s.
  s.state.sleeper = std::make_shared<SteppingSleeper>(std::chrono::seconds(25));
  const auto stopped = backfill_round(s.state);
  ASSERT_TRUE(stopped) << stopped.error().message;
  EXPECT_EQ(stopped->processed, 200u);
  EXPECT_FALSE(stopped->pass_finished);
  const auto saved = load_backfill_state(s.state);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->conversation_after, "c199");
  EXPECT_EQ(saved->completed_passes, 0u);

  // What was walked has its people; what was not, none yet.
  EXPECT_EQ(s.participant_keys(**s.state.stores.conversations->get_conversation("o1", "c199")),
            (std::vector<std::string>{"agent:rux", "user:ana"}));
  EXPECT_TRUE(s.participant_keys(**s.state.stores.conversations->get_conversation("o1", "c200")).empty());
  const auto walked = **s.state.stores.conversations->get_conversation("o1", "c001");
  EXPECT_EQ(walked.visibility, "workspace");
  EXPECT_EQ(walked.created_by, (ActorRef{ActorKind::User, "ana"}));

  s.state.sleeper = std::make_shared<ManualSleeper>();
  const auto resumed = backfill_participants(s.state);
  ASSERT_TRUE(resumed) << resumed.error().message;
  EXPECT_EQ(*resumed, 50u);
  EXPECT_EQ(load_backfill_state(s.state)->completed_passes, 1u);
  EXPECT_EQ(s.participant_keys(**s.state.stores.conversations->get_conversation("o1", "c249")),
            (std::vector<std::string>{"agent:rux", "user:ana"}));
}

TEST(Backfill, TheSavedStateReadsAsAnObjectOrAnArray) {
  ConversationSetup s;
  ASSERT_TRUE(s.state.stores.cursors->set_cursor(kBackfillCursor, R"(["acme",["o1","acme"],"c7",2,true,false])"));
  const BackfillState expected{.slug_after = "acme",
                               .organisation = std::vector<std::string>{"o1", "acme"},
                               .conversation_after = "c7",
                               .completed_passes = 2,
                               .catching_up = true,
                               .caught_up = false};
  EXPECT_EQ(*load_backfill_state(s.state), expected);
  ASSERT_TRUE(save_backfill_state(s.state, expected));
  EXPECT_EQ(**s.state.stores.cursors->get_cursor(kBackfillCursor),
            R"({"slug_after":"acme","organisation":["o1","acme"],"conversation_after":"c7","completed_passes":2,"catching_up":true,"caught_up":false})");
  ASSERT_TRUE(s.state.stores.cursors->set_cursor(kBackfillCursor, "{}"));
  EXPECT_EQ(*load_backfill_state(s.state), BackfillState{});
  ASSERT_TRUE(s.state.stores.cursors->set_cursor(kBackfillCursor, "not json"));
  EXPECT_FALSE(load_backfill_state(s.state));
}

}  // namespace
}  // namespace rux::conversations
