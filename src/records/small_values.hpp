// Small JSON values that several features build in memory: a job's status, the step-up
// methods a person can use, and the payload of the job that erases a person. As values
// built in memory, their object keys are written in ascending byte order.
#pragma once

#include <span>
#include <string>

#include "base/record_codec.hpp"
#include "records/enums.hpp"

namespace boost::json {
class value;
}

namespace rux {

// The payload of the `users.erase` job; its pseudonym begins "erased-".
struct ErasePayload {
  std::string organisation_id;
  std::string user_id;
  std::string pseudonym;
  friend bool operator==(const ErasePayload&, const ErasePayload&) = default;
};
constexpr auto describe(codec::Tag<ErasePayload>) {
  return codec::record("ErasePayload", codec::field("organisation_id", &ErasePayload::organisation_id),
                       codec::field("user_id", &ErasePayload::user_id),
                       codec::field("pseudonym", &ErasePayload::pseudonym));
}

// "queued", "running", ... as a JSON string (the `status` of job events and exports).
[[nodiscard]] boost::json::value job_status_value(JobStatus status);
// The methods in list order, as a JSON array of their spellings (`details.methods` of
// `step_up_required`).
[[nodiscard]] boost::json::value step_up_methods_value(std::span<const StepUpMethod> methods);
// {"organisation_id":..,"pseudonym":..,"user_id":..} once written.
[[nodiscard]] boost::json::value erase_payload_value(const ErasePayload& payload);

}  // namespace rux
