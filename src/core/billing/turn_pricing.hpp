// Pricing a model call after it ended: the provider's usage object is split by model,
// each model's tokens are priced exactly from the pricing table, converted from US
// dollars to euros to micro-credits, and stored as one UsageRecord per model with its
// `usage.recorded` event. The caller adds the billable micro-credits to its running
// total; a failure never fails the model call (the caller counts 0).
//
// Exactness: token counts times prices (micro-dollars per million tokens) give the call's
// amount in 10^-12 US dollars as a signed 128-bit integer; cost and credits are both
// divided out of that one amount and rounded to the nearest integer, ties to even. The
// products and sums are checked: an amount past the 128-bit range is held at its bound,
// and a result past the 64-bit range is held at the 64-bit bound, so a huge call can
// only be over-priced, never wrapped round to a small or negative price. The five token
// sums of a group saturate the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

#include "base/app_error.hpp"
#include "base/time.hpp"
#include "core/billing/decimal_price.hpp"
#include "core/billing/pricing.hpp"
#include "core/billing/usage_records.hpp"
#include "core/events/build_event.hpp"
#include "proto/outbox_event.hpp"

namespace rux {
struct AppState;
}

namespace rux::billing {

// The five counts of one call.
struct TokenUsage {
  std::uint64_t input_tokens = 0;
  std::uint64_t output_tokens = 0;
  std::uint64_t cache_read_tokens = 0;
  std::uint64_t cache_write_5m_tokens = 0;
  std::uint64_t cache_write_1h_tokens = 0;
  friend bool operator==(const TokenUsage&, const TokenUsage&) = default;
};

// The calls of one model within a provider's answer, in call order, with their sums.
struct ModelUsageGroup {
  std::string model;
  std::vector<TokenUsage> calls;
  TokenUsage sums;  // saturating at the 64-bit bound
  Timestamp call_time;
};

// What the caller knows about the call; borrowed for the pricing.
struct UsageContext {
  std::string_view organisation_id;
  std::string_view source;          // "agent_turn" or "compaction"
  std::string_view run_id;
  std::string_view principal_id;
  std::string_view principal_type;  // "user" or "service_identity"
  std::string_view status;          // "ok", "error", "cancelled", "refused"
  std::uint64_t call_seq = 0;       // the caller's number for the call within the run
  std::optional<std::string_view> workspace_id;
  std::optional<std::string_view> conversation_id;
};

// The usage object's counts: an unsigned JSON integer, anything else 0.
[[nodiscard]] TokenUsage token_usage_of(const boost::json::object& usage);

// The groups of a usage object: one call per element of a non-empty `iterations` list
// (its `model` when it is text, else `default_model`), else the object itself; calls of
// one model share a group, in first-seen order; groups of all-zero sums are dropped.
[[nodiscard]] std::vector<ModelUsageGroup> turn_usage_iterations(const boost::json::object& usage,
                                                                 Timestamp call_time, std::string_view default_model);

// a / d rounded to the nearest integer, ties to the even one, held at the 64-bit
// bounds. `d` is positive.
[[nodiscard]] std::int64_t divide_round_half_even(__int128 n, __int128 d);

// One group priced: what price_turn_usage writes into its record.
struct GroupPrice {
  std::string provider;       // empty when unpriced
  std::string price_version;  // "unpriced" when no entry or its prices do not parse
  std::string fx_month;
  __int128 exact_total = 0;   // 10^-12 US dollars
  std::int64_t cost_usd_micros = 0;
  std::int64_t credits_ucr = 0;
};

// Pure: the group's price with the table, for a period starting in `period_month`.
[[nodiscard]] GroupPrice price_group(const Pricing& table, const ModelUsageGroup& group,
                                     std::string_view period_month);

// The current instant cut to whole milliseconds.
[[nodiscard]] Timestamp now_ms(const Clock& clock);

// The record's `usage.recorded` event.
[[nodiscard]] OutboxEvent encode_usage_event(const events::EventStamper& stamper, const UsageRecord& record);

// Prices the groups and stores their records and events in one store write; the
// micro-credits of the billable records. No groups: 0, nothing read or written.
// Blocking: reads the billing context and the account, then one store write.
[[nodiscard]] Result<std::int64_t> price_turn_usage(const AppState& state, const UsageContext& context,
                                                    std::span<const ModelUsageGroup> groups, bool billed_by_provider);

}  // namespace rux::billing
