// The stored records of priced use: one `UsageRecord` per priced model (or per web
// search, code run, app or image elsewhere), and the day-by-day breakdown entries that
// the billing jobs service beside the system derives from them for the usage reports.
//
// Amounts are micro-credits (`_ucr`, 1 credit = 1,000,000) and micro-dollars
// (`_usd_micros`); instants are UTC.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/time.hpp"

namespace rux::billing {

// What was used. Model calls are `Model`.
enum class UsageKind : std::uint8_t { Model = 0, CodeRun = 1, App = 2, WebSearch = 3, Image = 4 };

// The metered compute of a code run.
struct ComputeUsage {
  std::int64_t cpu_millis = 0;
  std::int64_t wall_millis = 0;
  std::int64_t billed_cpu_seconds = 0;
  friend bool operator==(const ComputeUsage&, const ComputeUsage&) = default;
};

struct UsageRecord {
  std::optional<ComputeUsage> compute;  // absent for model usage
  std::string organisation_id;
  // Unique within the organisation and the UTC day of `occurred_at`: a write with an id
  // that day already holds replaces that record.
  std::string usage_id;
  std::string run_id;
  std::string source;          // "agent_turn", "compaction", ...
  std::string principal_type;  // "user" or "service_identity"
  std::string principal_id;
  std::string provider;        // empty for an unpriced model
  std::string model;
  std::string price_version;   // "unpriced" when no price applied
  std::string fx_month;        // "YYYY-MM" of the exchange rate used
  std::string status;          // "ok", "error", "cancelled", "refused"
  std::optional<std::string> workspace_id;
  std::optional<std::string> conversation_id;
  std::int64_t input_tokens = 0;
  std::int64_t output_tokens = 0;
  std::int64_t cache_read_tokens = 0;
  std::int64_t cache_write_tokens = 0;  // five-minute and one-hour writes together
  std::int64_t cost_usd_micros = 0;     // 0 when the provider bills the organisation
  std::int64_t credits_ucr = 0;
  Timestamp period_start;
  Timestamp occurred_at;  // whole milliseconds
  bool billable = false;  // counts against the allowance; never with billed_by_provider
  bool billed_by_provider = false;
  UsageKind kind = UsageKind::Model;
  friend bool operator==(const UsageRecord&, const UsageRecord&) = default;
};

// One day's counters of one model, space or principal. `dimension` is "model",
// "workspace" or "principal"; `day` is the UTC date "YYYY-MM-DD". The store files the
// entries by the month of `day`.
struct UsageBreakdownEntry {
  std::string dimension;
  std::string key;
  std::string day;
  std::int64_t requests = 0;
  std::int64_t input_tokens = 0;
  std::int64_t output_tokens = 0;
  std::int64_t credits_ucr = 0;
  std::int64_t cost_usd_micros = 0;
  friend bool operator==(const UsageBreakdownEntry&, const UsageBreakdownEntry&) = default;
};

}  // namespace rux::billing
