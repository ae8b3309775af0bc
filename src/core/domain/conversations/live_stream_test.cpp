#include "core/domain/conversations/live_stream.hpp"

#include <gtest/gtest.h>

#include <stop_token>

#include "base/timer_queue.hpp"
#include "core/domain/conversations/conversation_test_setup.hpp"
#include "core/events/testing/captured_frames.hpp"

namespace rux::conversations {
namespace {

using Kind = ConversationStreamKind;

using rux::testing::CapturedFrames;

ConversationLiveEvent notice(std::string id, Kind kind, std::optional<std::string> message_id = std::nullopt,
                             std::optional<std::string> run_id = std::nullopt, std::string conversation = "c1") {
  return ConversationLiveEvent{.id = std::move(id),
                               .conversation_id = std::move(conversation),
                               .message_id = std::move(message_id),
                               .run_id = std::move(run_id),
                               .kind = kind,
                               .position = 0};
}

class LiveStreamTest : public ::testing::Test {
 protected:
  LiveStreamTest() {
    s.state.timers = std::make_shared<TimerQueue>(s.sleeper);
    log = std::make_shared<MemoryConversationStream>(s.clock);
    s.state.conversation_stream = log;
    s.open_gate();
    conversation = s.conversation("c1", "ana", "w1");
    s.put_participant(conversation, ParticipantType::User, "ana");
  }
  ~LiveStreamTest() override { s.state.timers->stop(); }

  Result<void> open(std::shared_ptr<CapturedFrames> sink, std::optional<std::string_view> last_event_id,
                    const char* who = "ana") {
    return open_conversation_event_stream(s.state, s.person(who), "o1", "w1", "c1", last_event_id, nullptr,
                                          std::move(sink));
  }

  void append_message(const char* id, const std::string& text) {
    const std::string json = std::string(R"({"id":")") + id + R"(","role":"user","parts":[{"type":"text","text":")" +
                             text + R"("}],"created_at":"2027-01-15T08:00:00Z"})";
    ASSERT_TRUE(s.state.stores.conversations->append_message("o1", "c1",
                                                              StoredMessage{id, 1, s.clock->now(), json, "[]"}));
  }

  rux::testing::ConversationSetup s;
  std::shared_ptr<MemoryConversationStream> log;
  ConversationRecord conversation;
};

TEST(ConversationStreamEvent, DataCarriesOnlyWhatTheNoticeNames) {
  struct Case {
    ConversationLiveEvent notice;
    const char* frame;
  };
  auto at = [](ConversationLiveEvent n, std::uint64_t position) {
    n.position = position;
    return n;
  };
  const Case cases[] = {
      {at(notice("e", Kind::Queue), 7), "id: 7\nevent: queue\ndata: {\"conversation_id\":\"c1\",\"kind\":\"queue\"}\n\n"},
      {at(notice("e", Kind::Queue, std::nullopt, "r1"), 8),
       "id: 8\nevent: queue\ndata: {\"conversation_id\":\"c1\",\"kind\":\"queue\",\"run_id\":\"r1\"}\n\n"},
      {at(notice("e", Kind::MessageDeleted, "m1"), 9),
       "id: 9\nevent: message_deleted\ndata: {\"conversation_id\":\"c1\",\"kind\":\"message_deleted\",\"message_id\":"
       "\"m1\"}\n\n"},
      {at(notice("e", Kind::Resync, "m1", "r1"), 12),
       "id: 12\nevent: resync\ndata: {\"conversation_id\":\"c1\",\"kind\":\"resync\"}\n\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(conversation_stream_frame(c.notice, std::nullopt, nullptr), c.frame);
}

TEST_F(LiveStreamTest, RefusalsBeforeAnythingIsWritten) {
  struct Case {
    std::optional<std::string_view> header;
    bool ok;
  };
  const Case cases[] = {{"abc", false}, {"-1", false}, {"", false}, {"18446744073709551616", false},
                        {"+17", true},  {" 17 ", true}, {"18446744073709551615", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(*c.header));
    auto opened = open(std::make_shared<CapturedFrames>(), c.header);
    EXPECT_EQ(opened.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(opened.error().status, 422);
      EXPECT_EQ(opened.error().code, "validation_failed");
      EXPECT_EQ(opened.error().message, "Last-Event-ID must be an event id from this stream");
    }
  }
  auto stranger = open(std::make_shared<CapturedFrames>(), std::nullopt, "bob");
  ASSERT_FALSE(stranger);
  EXPECT_EQ(stranger.error().message, "conversation not found");

  s.settings().features.conversations_people = false;
  s.state.release_gate = std::make_shared<ReleaseGateCache>();
  auto closed = open(std::make_shared<CapturedFrames>(), std::nullopt);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().status, 404);
  EXPECT_EQ(closed.error().message, "conversation people not found");
}

TEST_F(LiveStreamTest, ResumesAfterThePositionGivenAndCarriesTheMessageAsItIsNow) {
  for (int i = 1; i <= 17; ++i) log->publish("o1", notice("old" + std::to_string(i), Kind::Queue));
  log->publish("o1", notice("renamed", Kind::Conversation));
  append_message("m1", "hello");
  log->publish("o1", notice("posted", Kind::MessagePosted, "m1"));
  log->publish("o1", notice("gone", Kind::MessageEdited, "m-missing"));

  auto frames = std::make_shared<CapturedFrames>();
  ASSERT_TRUE(open(frames, "+17"));
  EXPECT_EQ(frames->next(), "id: 18\nevent: conversation\ndata: {\"conversation_id\":\"c1\",\"kind\":\"conversation\"}\n\n");
  const std::string posted = frames->next();
  EXPECT_TRUE(posted.starts_with("id: 19\nevent: message_posted\ndata: {\"conversation_id\":\"c1\",\"kind\":"
                                 "\"message_posted\",\"message\":{"))
      << posted;
  EXPECT_NE(posted.find("\"text\":\"hello\""), std::string::npos) << posted;
  EXPECT_EQ(frames->next(),
            "id: 20\nevent: message_edited\ndata: {\"conversation_id\":\"c1\",\"kind\":\"message_edited\",\"message_id\":"
            "\"m-missing\"}\n\n");
  // Without the header only what comes later is heard.
  auto fresh = std::make_shared<CapturedFrames>();
  ASSERT_TRUE(open(fresh, std::nullopt));
  log->publish("o1", notice("other", Kind::Queue, std::nullopt, std::nullopt, "c2"));
  log->publish("o1", notice("later", Kind::Participants));
  EXPECT_EQ(fresh->next(), "id: 22\nevent: participants\ndata: {\"conversation_id\":\"c1\",\"kind\":\"participants\"}\n\n");
}

TEST_F(LiveStreamTest, APositionNoLongerKeptGetsOneResyncAndTheEnd) {
  log->publish("o1", notice("a", Kind::Queue));
  log->publish("o1", notice("b", Kind::Queue));
  s.clock->advance_nanos(std::chrono::nanoseconds(std::chrono::hours(25)).count());
  log->publish("o1", notice("c", Kind::Queue));
  auto frames = std::make_shared<CapturedFrames>();
  ASSERT_TRUE(open(frames, "1"));
  EXPECT_EQ(frames->next(), "id: 3\nevent: resync\ndata: {\"conversation_id\":\"c1\",\"kind\":\"resync\"}\n\n");
  EXPECT_EQ(frames->next(), "<finished>");
}

TEST_F(LiveStreamTest, KeepsAliveWhenQuietAndEndsOnceTheCallerMayNoLongerRead) {
  auto frames = std::make_shared<CapturedFrames>();
  ASSERT_TRUE(open(frames, std::nullopt));
  s.sleeper->advance(std::chrono::seconds(15));
  EXPECT_EQ(frames->next(), ":\n\n");

  s.put_participant(conversation, ParticipantType::User, "ana", ParticipantState::Removed);
  s.sleeper->advance(std::chrono::seconds(14));  // 29 s quiet: not yet re-checked
  EXPECT_TRUE(frames->quiet());
  s.sleeper->advance(std::chrono::seconds(1));
  EXPECT_EQ(frames->next(), "<finished>");
}

TEST_F(LiveStreamTest, ANoticeForAReaderWhoLostAccessEndsTheStreamUnwritten) {
  auto frames = std::make_shared<CapturedFrames>();
  ASSERT_TRUE(open(frames, std::nullopt));
  s.put_participant(conversation, ParticipantType::User, "ana", ParticipantState::Removed);
  log->publish("o1", notice("x", Kind::Participants));
  EXPECT_EQ(frames->next(), "<finished>");
}

TEST_F(LiveStreamTest, TheProgramGoingDownEndsOpenStreamsAndThoseOpenedAfter) {
  s.state.shutdown = std::make_shared<std::stop_source>();
  auto open_before = std::make_shared<CapturedFrames>();
  ASSERT_TRUE(open(open_before, std::nullopt));
  s.state.shutdown->request_stop();
  EXPECT_EQ(open_before->next(), "<finished>");
  auto opened_after = std::make_shared<CapturedFrames>();
  ASSERT_TRUE(open(opened_after, std::nullopt));
  EXPECT_EQ(opened_after->next(), "<finished>");
}

}  // namespace
}  // namespace rux::conversations
