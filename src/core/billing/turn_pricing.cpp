#include "core/billing/turn_pricing.hpp"

#include <algorithm>
#include <limits>

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

#include "base/month_key.hpp"
#include "core/app_state.hpp"
#include "core/billing/billing_context.hpp"
#include "core/billing/price_readers.hpp"
#include "core/store/billing_store.hpp"
#include "proto/event_messages.hpp"

namespace rux::billing {

namespace {

using Int128 = __int128;
constexpr Int128 kInt128Max = static_cast<Int128>((static_cast<unsigned __int128>(1) << 127) - 1);
constexpr Int128 kInt128Min = -kInt128Max - 1;
constexpr Int128 kPicoPerMicro = 1'000'000;                 // 10^-12 USD per micro-dollar
constexpr Int128 kScaleCredits = 1'000'000'000'000;         // see price_group

std::uint64_t saturating_add_u64(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out = 0;
  return __builtin_add_overflow(a, b, &out) ? std::numeric_limits<std::uint64_t>::max() : out;
}

// Checked products and sums of non-negative factors, held at the 128-bit bound.
Int128 mul_sat(Int128 a, Int128 b) {
  Int128 out = 0;
  if (!__builtin_mul_overflow(a, b, &out)) return out;
  return (a < 0) != (b < 0) ? kInt128Min : kInt128Max;
}
Int128 add_sat(Int128 a, Int128 b) {
  Int128 out = 0;
  if (!__builtin_add_overflow(a, b, &out)) return out;
  return b < 0 ? kInt128Min : kInt128Max;
}

std::uint64_t count_of(const boost::json::object& usage, std::string_view key) {
  const boost::json::value* v = usage.if_contains(key);
  if (v == nullptr) return 0;
  if (v->is_uint64()) return v->as_uint64();
  if (v->is_int64() && v->as_int64() >= 0) return static_cast<std::uint64_t>(v->as_int64());
  return 0;
}

std::int64_t to_i64(std::uint64_t n) {
  return n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
             ? std::numeric_limits<std::int64_t>::max()
             : static_cast<std::int64_t>(n);
}

bool all_zero(const TokenUsage& t) { return t == TokenUsage{}; }

Int128 call_amount(const TokenUsage& call, const ParsedTokenPrices& p) {
  Int128 total = mul_sat(static_cast<Int128>(call.input_tokens), p.input);
  total = add_sat(total, mul_sat(static_cast<Int128>(call.output_tokens), p.output));
  total = add_sat(total, mul_sat(static_cast<Int128>(call.cache_read_tokens), p.cache_read));
  total = add_sat(total, mul_sat(static_cast<Int128>(call.cache_write_5m_tokens), p.cache_write_5m));
  total = add_sat(total, mul_sat(static_cast<Int128>(call.cache_write_1h_tokens), p.cache_write_1h));
  return total;
}

std::string_view kind_text(UsageKind kind) {
  switch (kind) {
    case UsageKind::Model: return "";
    case UsageKind::CodeRun: return "code_run";
    case UsageKind::App: return "app";
    case UsageKind::WebSearch: return "web_search";
    case UsageKind::Image: return "image";
  }
  return "";
}

}  // namespace

TokenUsage token_usage_of(const boost::json::object& usage) {
  TokenUsage t;
  t.input_tokens = count_of(usage, "input_tokens");
  t.output_tokens = count_of(usage, "output_tokens");
  t.cache_read_tokens = count_of(usage, "cache_read_input_tokens");
  const std::uint64_t writes = count_of(usage, "cache_creation_input_tokens");
  if (const boost::json::value* c = usage.if_contains("cache_creation"); c != nullptr && c->is_object())
    t.cache_write_1h_tokens = count_of(c->as_object(), "ephemeral_1h_input_tokens");
  t.cache_write_5m_tokens = writes > t.cache_write_1h_tokens ? writes - t.cache_write_1h_tokens : 0;
  return t;
}

std::vector<ModelUsageGroup> turn_usage_iterations(const boost::json::object& usage, Timestamp call_time,
                                                   std::string_view default_model) {
  std::vector<std::pair<std::string, TokenUsage>> calls;
  const boost::json::value* iterations = usage.if_contains("iterations");
  if (iterations != nullptr && iterations->is_array() && !iterations->as_array().empty()) {
    for (const boost::json::value& element : iterations->as_array()) {
      std::string model(default_model);
      TokenUsage counts;
      if (element.is_object()) {
        const boost::json::object& o = element.as_object();
        if (const boost::json::value* m = o.if_contains("model"); m != nullptr && m->is_string())
          model = std::string(m->as_string());
        counts = token_usage_of(o);
      }
      calls.emplace_back(std::move(model), counts);
    }
  } else {
    calls.emplace_back(std::string(default_model), token_usage_of(usage));
  }

  std::vector<ModelUsageGroup> groups;
  for (auto& [model, counts] : calls) {
    auto it = std::find_if(groups.begin(), groups.end(), [&](const ModelUsageGroup& g) { return g.model == model; });
    if (it == groups.end()) {
      groups.push_back(ModelUsageGroup{model, {}, {}, call_time});
      it = std::prev(groups.end());
    }
    it->calls.push_back(counts);
    TokenUsage& s = it->sums;
    s.input_tokens = saturating_add_u64(s.input_tokens, counts.input_tokens);
    s.output_tokens = saturating_add_u64(s.output_tokens, counts.output_tokens);
    s.cache_read_tokens = saturating_add_u64(s.cache_read_tokens, counts.cache_read_tokens);
    s.cache_write_5m_tokens = saturating_add_u64(s.cache_write_5m_tokens, counts.cache_write_5m_tokens);
    s.cache_write_1h_tokens = saturating_add_u64(s.cache_write_1h_tokens, counts.cache_write_1h_tokens);
  }
  std::erase_if(groups, [](const ModelUsageGroup& g) { return all_zero(g.sums); });
  return groups;
}

std::int64_t divide_round_half_even(Int128 n, Int128 d) {
  Int128 q = n / d;
  Int128 r = n % d;
  if (r < 0) {  // floor division: 0 <= r < d
    q -= 1;
    r += d;
  }
  const Int128 twice = r > kInt128Max / 2 ? kInt128Max : 2 * r;
  if (twice > d || (twice == d && (q % 2) != 0)) q += 1;
  if (q > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  if (q < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(q);
}

GroupPrice price_group(const Pricing& table, const ModelUsageGroup& group, std::string_view period_month) {
  GroupPrice out;
  Int128 rate = 1'000'000;  // millionths of a euro per US dollar
  if (const FxRate* fx = fx_rate_for(table.fx, period_month)) {
    out.fx_month = fx->from_month;
    if (auto parsed = parse_decimal_price(fx->rate)) rate = *parsed;
  }

  const ModelPricing* entry = find_model_pricing(table, group.model);
  auto unpriced = [&] {
    out.price_version = "unpriced";
    return out;
  };
  if (entry == nullptr) return unpriced();
  auto normal = entry->usd_per_mtok.parse();
  if (!normal) return unpriced();
  std::optional<ParsedTokenPrices> long_context;
  if (entry->long_context) {
    auto parsed = entry->long_context->usd_per_mtok.parse();
    if (!parsed) return unpriced();
    long_context = *parsed;
  }
  std::optional<ParsedTokenPrices> off_peak;
  if (entry->off_peak) {
    auto parsed = entry->off_peak->usd_per_mtok.parse();
    if (!parsed) return unpriced();
    off_peak = *parsed;
  }

  out.provider = entry->provider;
  out.price_version = entry->price_version;
  ParsedTokenPrices time_prices = *normal;
  if (entry->off_peak && !is_peak_hour(*entry->off_peak, group.call_time)) {
    time_prices = *off_peak;
    out.price_version += "/off-peak";
  }

  Int128 total = 0;
  for (const TokenUsage& call : group.calls) {
    const ParsedTokenPrices* prices = &time_prices;
    if (long_context) {
      std::uint64_t input_side = saturating_add_u64(call.input_tokens, call.cache_read_tokens);
      input_side = saturating_add_u64(input_side, call.cache_write_5m_tokens);
      input_side = saturating_add_u64(input_side, call.cache_write_1h_tokens);
      if (input_side > entry->long_context->above_input_tokens) prices = &*long_context;
    }
    total = add_sat(total, call_amount(call, *prices));
  }
  out.exact_total = total;
  out.cost_usd_micros = divide_round_half_even(total, kPicoPerMicro);
  // total (10^-12 USD) x rate (10^-6 EUR per USD) x credits per euro = 10^-18 credits;
  // micro-credits are 10^-6 credits.
  out.credits_ucr = divide_round_half_even(mul_sat(mul_sat(total, rate), table.credits_per_euro), kScaleCredits);
  return out;
}

Timestamp now_ms(const Clock& clock) {
  Timestamp t = clock.now();
  t.nanos -= t.nanos % 1'000'000;
  return t;
}

OutboxEvent encode_usage_event(const events::EventStamper& stamper, const UsageRecord& record) {
  events::UsageRecorded e;
  e.usage_id = record.usage_id;
  e.run_id = record.run_id;
  e.source = record.source;
  e.workspace_id = record.workspace_id.value_or("");
  e.conversation_id = record.conversation_id.value_or("");
  e.principal_type = record.principal_type;
  e.principal_id = record.principal_id;
  e.provider = record.provider;
  e.model = record.model;
  const auto count = [](std::int64_t n) { return n < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(n); };
  e.input_tokens = count(record.input_tokens);
  e.output_tokens = count(record.output_tokens);
  e.cache_read_tokens = count(record.cache_read_tokens);
  e.cache_write_tokens = count(record.cache_write_tokens);
  e.price_version = record.price_version;
  e.fx_month = record.fx_month;
  e.cost_usd_micros = record.cost_usd_micros;
  e.credits_ucr = record.credits_ucr;
  e.billable = record.billable;
  e.status = record.status;
  e.period_start = events::Timestamp::from(record.period_start);
  e.occurred_at = events::Timestamp::from(record.occurred_at);
  e.kind = std::string(kind_text(record.kind));
  e.billed_by = record.billed_by_provider ? "provider" : "rux";
  std::optional<std::string_view> workspace;
  if (record.workspace_id) workspace = *record.workspace_id;
  return events::build_event(stamper, std::nullopt, record.organisation_id, workspace,
                             events::Payload::usage_recorded(std::move(e)));
}

Result<std::int64_t> price_turn_usage(const AppState& state, const UsageContext& context,
                                      std::span<const ModelUsageGroup> groups, bool billed_by_provider) {
  if (groups.empty()) return 0;
  auto billing = billing_context_core(state, context.organisation_id);
  if (!billing) return std::unexpected(std::move(billing.error()));
  auto account = load_billing_account(state, context.organisation_id);
  if (!account) return std::unexpected(std::move(account.error()));
  const Timestamp now = now_ms(*state.clock);
  const BillingPeriod period = billing_period_at(period_anchor_of(*account), now);
  const std::string period_month = month_key(period.start);
  const Pricing& table = pricing();
  const events::EventStamper stamper{state.clock, state.ids};

  std::vector<UsageRecord> records;
  std::vector<OutboxEvent> events;
  const std::string base_id = std::string(context.run_id) + ":" + std::to_string(context.call_seq);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const ModelUsageGroup& group = groups[i];
    GroupPrice price = price_group(table, group, period_month);
    UsageRecord r;
    r.organisation_id = std::string(context.organisation_id);
    r.usage_id = groups.size() == 1 ? base_id : base_id + ":" + std::to_string(i);
    r.run_id = std::string(context.run_id);
    r.source = std::string(context.source);
    r.principal_type = std::string(context.principal_type);
    r.principal_id = std::string(context.principal_id);
    r.provider = std::move(price.provider);
    r.model = group.model;
    r.price_version = std::move(price.price_version);
    r.fx_month = std::move(price.fx_month);
    r.status = std::string(context.status);
    if (context.workspace_id) r.workspace_id = std::string(*context.workspace_id);
    if (context.conversation_id) r.conversation_id = std::string(*context.conversation_id);
    r.input_tokens = to_i64(group.sums.input_tokens);
    r.output_tokens = to_i64(group.sums.output_tokens);
    r.cache_read_tokens = to_i64(group.sums.cache_read_tokens);
    r.cache_write_tokens = to_i64(saturating_add_u64(group.sums.cache_write_5m_tokens, group.sums.cache_write_1h_tokens));
    r.cost_usd_micros = billed_by_provider ? 0 : price.cost_usd_micros;
    r.credits_ucr = price.credits_ucr;
    r.period_start = period.start;
    r.occurred_at = now;
    r.billable = billing->enforced && !billed_by_provider;
    r.billed_by_provider = billed_by_provider;
    r.kind = UsageKind::Model;
    events.push_back(encode_usage_event(stamper, r));
    records.push_back(std::move(r));
  }
  auto stored = state.stores.billing->put_usage_records(records, events);
  if (!stored) return std::unexpected(store::store_error_to_app_error(std::move(stored.error())));
  std::int64_t billable = 0;
  for (const UsageRecord& r : records)
    if (r.billable) billable = saturating_add(billable, r.credits_ucr);
  return billable;
}

}  // namespace rux::billing
