#include "proto/event_payload.hpp"

#include <gtest/gtest.h>

#include "proto/event_envelope.hpp"
#include "proto/event_messages.hpp"

namespace rux::events {
namespace {

// Logs and failure texts name the event of whatever envelope they meet, one without a
// payload included (a default envelope, a decoded one that carried none, a payload
// moved away or reset).
TEST(PayloadTest, NamesAndNumbersAreEmptyWithoutAPayload) {
  Payload moved_from = Payload::record_created(RecordChange{});
  const Payload taken = std::move(moved_from);
  Payload reset = Payload::record_updated(RecordChange{});
  reset.reset();
  const EventEnvelope fresh;
  const auto decoded = EventEnvelope::decode({});
  ASSERT_TRUE(decoded);
  const Payload* const missing[] = {&fresh.payload, &moved_from, &reset, &decoded->payload};
  for (const Payload* p : missing) {
    EXPECT_FALSE(p->has_value());
    EXPECT_EQ(p->event_type_name(), "");
    EXPECT_EQ(p->field_number(), 0u);
    EXPECT_EQ(p->get<RecordChange>(), nullptr);
  }
  EXPECT_EQ(taken.event_type_name(), "record.created");
  EXPECT_NE(taken.field_number(), 0u);
}

}  // namespace
}  // namespace rux::events
