// Small text and JSON forms that flows share with the runs they store and the answers
// that describe them.
//
// A step's transition is stored as text in the step's state, so a run written by one
// build reads the same in the next: "next:<step id>", "advance", "retry:<n>:<text>",
// "finish", "fail:<text>", "cancelled"; carried texts are written as they are.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include <boost/json/object.hpp>

namespace rux {

struct StepNext {
  std::string step_id;
};
struct StepAdvance {};
struct StepRetry {
  std::uint32_t attempt = 0;
  std::string reason;
};
struct StepFinish {};
struct StepFail {
  std::string reason;
};
struct StepCancelled {};
using StepTransition = std::variant<StepNext, StepAdvance, StepRetry, StepFinish, StepFail, StepCancelled>;

[[nodiscard]] std::string step_transition_text(const StepTransition& transition);

// A path in another space of the organisation, as a flow reads it or saves into it: the
// space by its folder name under /workspaces/.
struct ReachedPath {
  std::string space;
  std::string path;
};

// {"path": …, "space": …}, both always present.
[[nodiscard]] boost::json::object reached_path_to_json(const ReachedPath& reached);

}  // namespace rux
