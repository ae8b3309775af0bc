#include "records/flow_views.hpp"

namespace rux {

std::string step_transition_text(const StepTransition& transition) {
  struct Text {
    std::string operator()(const StepNext& t) const { return "next:" + t.step_id; }
    std::string operator()(const StepAdvance&) const { return "advance"; }
    std::string operator()(const StepRetry& t) const { return "retry:" + std::to_string(t.attempt) + ":" + t.reason; }
    std::string operator()(const StepFinish&) const { return "finish"; }
    std::string operator()(const StepFail& t) const { return "fail:" + t.reason; }
    std::string operator()(const StepCancelled&) const { return "cancelled"; }
  };
  return std::visit(Text{}, transition);
}

boost::json::object reached_path_to_json(const ReachedPath& reached) {
  boost::json::object out;
  out["path"] = reached.path;
  out["space"] = reached.space;
  return out;
}

}  // namespace rux
