// The frame each live hint becomes on a space's stream, and the stream's end when the
// program goes down.
#include "core/domain/spaces/space_events.hpp"

#include <gtest/gtest.h>

#include <stop_token>

#include "base/timer_queue.hpp"
#include "core/domain/conversations/conversation_test_setup.hpp"
#include "core/events/live_hub.hpp"
#include "core/events/testing/captured_frames.hpp"

namespace rux {
namespace {

TEST(SpaceEventFrame, CarriesExactlyTheFieldsSetInTheirOrder) {
  using events::LiveInvalidation;
  struct Case {
    LiveInvalidation item;
    const char* frame;
  };
  const Case cases[] = {
      {{.resource = "members"}, "event: members\ndata: {}\n\n"},
      {{.resource = "entries", .folder_ids = std::vector<std::string>{}}, "event: entries\ndata: {\"parent_ids\":[]}\n\n"},
      {{.resource = "scan", .file_id = "f1", .scan_status = ScanStatus::Infected},
       "event: scan\ndata: {\"file_id\":\"f1\",\"scan_status\":\"infected\"}\n\n"},
      {{.resource = "file",
        .folder_ids = std::vector<std::string>{"a", "b\"c"},
        .file_id = "f",
        .version_id = "v",
        .revision = 7,
        .scan_status = ScanStatus::Clean,
        .collection_id = "c"},
       "event: file\ndata: {\"parent_ids\":[\"a\",\"b\\\"c\"],\"file_id\":\"f\",\"version_id\":\"v\",\"revision\":7,"
       "\"scan_status\":\"clean\",\"collection_id\":\"c\"}\n\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(space_event_frame(c.item), c.frame) << c.item.resource;
}

TEST(SpaceEventStream, TheProgramGoingDownEndsOpenStreamsAndThoseOpenedAfter) {
  testing::ConversationSetup s;  // ana reads space w1
  s.state.live_hub = std::make_shared<events::LiveHub>();
  s.state.timers = std::make_shared<TimerQueue>(s.sleeper);
  s.state.shutdown = std::make_shared<std::stop_source>();
  auto open = [&](std::shared_ptr<testing::CapturedFrames> sink) {
    return open_space_event_stream(s.state, s.person("ana"), "o1", "w1", std::move(sink));
  };

  auto open_before = std::make_shared<testing::CapturedFrames>();
  ASSERT_TRUE(open(open_before));
  s.state.live_hub->publish_space("o1", "w1", {{.resource = "entries"}});
  EXPECT_EQ(open_before->next(), "event: entries\ndata: {}\n\n");
  s.state.shutdown->request_stop();
  EXPECT_EQ(open_before->next(), "<finished>");
  auto opened_after = std::make_shared<testing::CapturedFrames>();
  ASSERT_TRUE(open(opened_after));
  EXPECT_EQ(opened_after->next(), "<finished>");
  s.state.timers->stop();
}

}  // namespace
}  // namespace rux
