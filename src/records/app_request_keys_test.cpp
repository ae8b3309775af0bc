#include "records/app_request_keys.hpp"

#include <gtest/gtest.h>

#include "base/record_codec_impl.hpp"
#include "base/testing/record_texts.hpp"

namespace rux {
namespace {

using testing::outcome;
using testing::without_position;

// Keys and spellings are whole and case-sensitive; a key outside the list fails naming
// the keys accepted, in their order.
TEST(AppRequestKeys, UnknownKeysAndSpellingsFail) {
  EXPECT_EQ(without_position(outcome(read_record<Question>(R"({"id":"q","kind":"boolean","prompt":"p","label":"x"})"))),
            "unknown field `label`, expected one of `id`, `kind`, `prompt`, `options`, `scale`");
  EXPECT_EQ(without_position(outcome(read_record<ImageGenerationRequest>(R"({"prompt":"p","referenceImages":[]})"))),
            "unknown field `referenceImages`, expected one of `prompt`, `size`, `count`, `reference_images`, "
            "`provider`");
  EXPECT_EQ(without_position(outcome(read_record<DecisionRequest>(R"({"questions":[],"State":{}})"))),
            "unknown field `State`, expected `state` or `questions`");
  // Nested: an option's unknown key fails the whole request.
  EXPECT_EQ(without_position(outcome(read_record<DecisionRequest>(
                R"({"questions":[{"id":"q","kind":"choice","prompt":"p","options":[{"name":"a","label":"A"}]}]})"))),
            "unknown field `label`, expected `name` or `description`");
  EXPECT_EQ(without_position(outcome(read_record<Question>(R"({"id":"q","kind":"Choice","prompt":"p"})"))),
            "unknown variant `Choice`, expected one of `boolean`, `choice`, `score`");

  EXPECT_EQ(enum_from_text<QueuePauseReason>("cancelled"), QueuePauseReason::Cancelled);
  EXPECT_EQ(enum_from_text<QueuePauseReason>("canceled"), std::nullopt);
  EXPECT_EQ(enum_from_text<QueuePauseReason>("Stopped"), std::nullopt);
  EXPECT_EQ(enum_text(QueuePauseReason::Failed), "failed");
}

}  // namespace
}  // namespace rux
