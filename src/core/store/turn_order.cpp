#include "core/store/turn_order.hpp"

namespace rux::store {

namespace {

constexpr std::uint32_t fnv1a_32(std::string_view bytes) {
  std::uint32_t h = 2166136261u;
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}
// The empty job id's tie-break is the offset basis's.
static_assert(3 * (fnv1a_32("") % 333) == 696);

}  // namespace

std::int64_t turn_order_key(Timestamp created_at, std::string_view job_id, JobStatus status) {
  const std::int64_t ms = created_at.seconds * 1000 + created_at.nanos / 1'000'000;
  const std::int64_t tie = 3 * static_cast<std::int64_t>(fnv1a_32(job_id) % 333);
  const std::int64_t rank = status == JobStatus::Queued ? 0 : status == JobStatus::Running ? 1 : 2;
  return ms * 1000 + tie + rank;
}

}  // namespace rux::store
