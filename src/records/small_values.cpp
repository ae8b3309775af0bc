#include "records/small_values.hpp"

#include <boost/json.hpp>

#include "base/record_codec_impl.hpp"

RUX_RECORD_CODEC(rux::ErasePayload)

namespace rux {

namespace {
boost::json::string json_text(std::string_view s) { return boost::json::string(s); }
}  // namespace

boost::json::value job_status_value(JobStatus status) { return json_text(enum_text(status)); }

boost::json::value step_up_methods_value(std::span<const StepUpMethod> methods) {
  boost::json::array out;
  out.reserve(methods.size());
  for (StepUpMethod m : methods) out.emplace_back(json_text(enum_text(m)));
  return out;
}

boost::json::value erase_payload_value(const ErasePayload& payload) {
  // The record's field table is the one encoder: the value is its answer form read back.
  return boost::json::parse(write_record_sorted(payload));
}

}  // namespace rux
