#include "records/flow_views.hpp"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

namespace rux {
namespace {

TEST(FlowViews, StepTransitionTexts) {
  const std::vector<std::pair<StepTransition, const char*>> cases{
      {StepNext{"notify:team"}, "next:notify:team"},
      {StepAdvance{}, "advance"},
      {StepRetry{0, ""}, "retry:0:"},
      {StepRetry{12, "timeout"}, "retry:12:timeout"},
      {StepFinish{}, "finish"},
      {StepFail{"no answer"}, "fail:no answer"},
      {StepCancelled{}, "cancelled"},
  };
  for (const auto& [transition, text] : cases) EXPECT_EQ(step_transition_text(transition), text);
}

TEST(FlowViews, AReachedPathKeepsBothKeys) {
  EXPECT_EQ(boost::json::serialize(reached_path_to_json({"sales", "reports/*.csv"})),
            R"({"path":"reports/*.csv","space":"sales"})");
  EXPECT_EQ(boost::json::serialize(reached_path_to_json({"sales", ""})), R"({"path":"","space":"sales"})");
}

}  // namespace
}  // namespace rux
