// The frame each live hint becomes on a space's stream.
#include "core/domain/spaces/space_events.hpp"

#include <gtest/gtest.h>

#include "core/events/live_hub.hpp"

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

}  // namespace
}  // namespace rux
