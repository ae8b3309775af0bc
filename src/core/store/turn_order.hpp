// The order of an agent turn's records in the in-memory turn store: a stored record is
// replaced only by one whose order value is at least its own, so the three writes of a
// turn (queued, running, final) may arrive in any order.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/time.hpp"
#include "records/enums.hpp"

namespace rux::store {

// created_at in whole Unix milliseconds × 1000, plus 3 × (FNV-1a-32 of job_id mod 333)
// (696 for an empty job id) as the tie-break of one millisecond, plus 0 for queued, 1
// for running and 2 for a final status. The last three digits stay within 0 to 998.
[[nodiscard]] std::int64_t turn_order_key(Timestamp created_at, std::string_view job_id, JobStatus status);

}  // namespace rux::store
