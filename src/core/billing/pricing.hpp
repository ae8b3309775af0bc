// The pricing table: every price, allowance and plan limit of the system, in one JSON
// document compiled into the program (core/billing/pricing.json, turned into a byte
// array at build time). Nothing is read from disk at run time.
//
// The document is parsed with the record codec and validated once, by the first call of
// `pricing()` (the start-up makes that call through `load_pricing()`, so a broken table
// stops the start instead of the first request that prices something), then shared
// read-only by every thread for the life of the process.
//
// Reading rules, for every record of the document: keys match exactly; a key a record
// does not define is skipped; a repeated key, a missing required key, a wrong JSON type
// or a whole number outside its type fails the whole table; an optional key that is
// absent or null gives none; a map (`plans`, `seat_price_cents`, `seat_prices`,
// `portals`, `tiers`, `providers`) keeps the last value of a repeated key. Prices stay
// decimal text (core/billing/decimal_price.hpp) and are parsed where they are used.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record_codec.hpp"
#include "base/size_name.hpp"
#include "core/billing/billing_records.hpp"
#include "core/billing/decimal_price.hpp"

namespace rux::billing {

// How a plan's allowance is counted: for the organisation, per billed seat (fewer than
// 2 count as 1), or the account's contract allowance (the plan's credits unused).
enum class AllowanceBasis : std::uint8_t { Organisation = 0, Seat = 1, Contract = 2 };
RUX_ENUM_SPELLINGS(AllowanceBasis, "organisation", "seat", "contract")

struct Allowance {
  AllowanceBasis per = AllowanceBasis::Organisation;
  std::int64_t credits = 0;  // whole credits per billing period
};
constexpr auto describe(codec::Tag<Allowance>) {
  return codec::record("Allowance", codec::field("per", &Allowance::per), codec::field("credits", &Allowance::credits));
}

struct CodeExecution {
  std::vector<SizeName> tiers;  // each must have a rate in compute.tiers
  std::optional<std::uint32_t> sessions;  // none: the installation's own cap
  std::optional<std::uint32_t> runs;
  std::optional<std::uint32_t> apps;
  std::optional<std::uint32_t> environments;  // none: no plan cap
  std::optional<std::uint32_t> builds;        // 0: no environment builds
};
constexpr auto describe(codec::Tag<CodeExecution>) {
  return codec::record("CodeExecution", codec::field("tiers", &CodeExecution::tiers),
                       codec::field("sessions", &CodeExecution::sessions), codec::field("runs", &CodeExecution::runs),
                       codec::field("apps", &CodeExecution::apps),
                       codec::field("environments", &CodeExecution::environments),
                       codec::field("builds", &CodeExecution::builds));
}

// Names (not ids) of the plan's Stripe objects; the installation's Stripe id map turns
// "price:<name>" and "portal:<name>" into ids.
struct StripePlan {
  std::map<std::string, std::string> seat_prices;  // interval -> price name
  std::string overage_price;
  std::string overage_meter;
  std::map<std::string, std::string> portals;  // interval -> portal name
};
constexpr auto describe(codec::Tag<StripePlan>) {
  return codec::record("StripePlan", codec::field("seat_prices", &StripePlan::seat_prices),
                       codec::field("overage_price", &StripePlan::overage_price),
                       codec::field("overage_meter", &StripePlan::overage_meter),
                       codec::field("portals", &StripePlan::portals));
}

struct PlanPricing {
  std::map<std::string, std::int64_t> seat_price_cents;  // interval -> euro cents
  std::optional<std::uint32_t> max_seats;
  Allowance allowance;
  std::optional<std::uint32_t> workspaces;
  std::optional<std::uint64_t> storage_gb;  // none: no storage limit
  std::uint64_t storage_gb_per_seat = 0;
  std::uint32_t audit_retention_days = 0;
  bool overage = false;
  CodeExecution code_execution;
  std::optional<std::uint32_t> workflows;
  std::uint32_t workflow_history_days = 0;  // at least 1 (validated)
  bool workflow_inbound_triggers = false;
  std::optional<bool> chat_integrations;  // absent or null: not included
  std::optional<StripePlan> stripe;

  [[nodiscard]] bool includes_chat_integrations() const { return chat_integrations.value_or(false); }
};
constexpr auto describe(codec::Tag<PlanPricing>) {
  return codec::record(
      "PlanPricing", codec::field("seat_price_cents", &PlanPricing::seat_price_cents),
      codec::field("max_seats", &PlanPricing::max_seats), codec::field("allowance", &PlanPricing::allowance),
      codec::field("workspaces", &PlanPricing::workspaces), codec::field("storage_gb", &PlanPricing::storage_gb),
      codec::field("storage_gb_per_seat", &PlanPricing::storage_gb_per_seat),
      codec::field("audit_retention_days", &PlanPricing::audit_retention_days),
      codec::field("overage", &PlanPricing::overage), codec::field("code_execution", &PlanPricing::code_execution),
      codec::field("workflows", &PlanPricing::workflows),
      codec::field("workflow_history_days", &PlanPricing::workflow_history_days),
      codec::field("workflow_inbound_triggers", &PlanPricing::workflow_inbound_triggers),
      codec::field("chat_integrations", &PlanPricing::chat_integrations),
      codec::field("stripe", &PlanPricing::stripe));
}

// --- model prices ------------------------------------------------------------------

// US dollars per million tokens, as decimal price texts.
struct ParsedTokenPrices {
  Millionths input = 0;
  Millionths output = 0;
  Millionths cache_read = 0;
  Millionths cache_write_5m = 0;
  Millionths cache_write_1h = 0;
};

struct TokenPrices {
  std::string input;
  std::string output;
  std::string cache_read;
  std::string cache_write_5m;
  std::string cache_write_1h;

  // The five prices in micro-dollars per million tokens, or the error of the first one
  // that fails, in the order input, output, cache_read, cache_write_5m, cache_write_1h.
  [[nodiscard]] std::expected<ParsedTokenPrices, std::string> parse() const;
};
constexpr auto describe(codec::Tag<TokenPrices>) {
  return codec::record("TokenPrices", codec::field("input", &TokenPrices::input),
                       codec::field("output", &TokenPrices::output),
                       codec::field("cache_read", &TokenPrices::cache_read),
                       codec::field("cache_write_5m", &TokenPrices::cache_write_5m),
                       codec::field("cache_write_1h", &TokenPrices::cache_write_1h));
}

// A call whose input tokens (cache reads and writes included) exceed the threshold is
// priced with this step.
struct LongContext {
  std::uint64_t above_input_tokens = 0;
  TokenPrices usd_per_mtok;
};
constexpr auto describe(codec::Tag<LongContext>) {
  return codec::record("LongContext", codec::field("above_input_tokens", &LongContext::above_input_tokens),
                       codec::field("usd_per_mtok", &LongContext::usd_per_mtok));
}

// A peak window [start, end) in whole UTC hours of Monday to Friday; written [1, 4].
struct PeakWindow {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};
constexpr auto describe(codec::Tag<PeakWindow>) {
  return codec::record("PeakWindow", codec::field("start", &PeakWindow::start), codec::field("end", &PeakWindow::end));
}

struct OffPeak {
  std::vector<PeakWindow> peak_weekday_hours_utc;
  TokenPrices usd_per_mtok;
};
constexpr auto describe(codec::Tag<OffPeak>) {
  return codec::record("OffPeak", codec::field("peak_weekday_hours_utc", &OffPeak::peak_weekday_hours_utc),
                       codec::field("usd_per_mtok", &OffPeak::usd_per_mtok));
}

struct ModelPricing {
  std::string id;  // as the model wire names the model; matched byte for byte
  std::string provider;
  std::string price_version;
  TokenPrices usd_per_mtok;
  std::optional<LongContext> long_context;
  std::optional<OffPeak> off_peak;
};
constexpr auto describe(codec::Tag<ModelPricing>) {
  return codec::record("ModelPricing", codec::field("id", &ModelPricing::id),
                       codec::field("provider", &ModelPricing::provider),
                       codec::field("price_version", &ModelPricing::price_version),
                       codec::field("usd_per_mtok", &ModelPricing::usd_per_mtok),
                       codec::field("long_context", &ModelPricing::long_context),
                       codec::field("off_peak", &ModelPricing::off_peak));
}

// --- compute, web search, images, exchange rates -------------------------------------

// One second on a size costs credits_per_cpu_second x multiplier x vcpu.
struct TierRate {
  std::string multiplier;  // decimal price
  std::uint32_t vcpu = 0;
  std::uint32_t memory_mib = 0;
};
constexpr auto describe(codec::Tag<TierRate>) {
  return codec::record("TierRate", codec::field("multiplier", &TierRate::multiplier),
                       codec::field("vcpu", &TierRate::vcpu), codec::field("memory_mib", &TierRate::memory_mib));
}

struct ComputePricing {
  std::string rate_version;  // copied onto each code-run usage record
  std::string credits_per_cpu_second;  // decimal price
  std::uint64_t minimum_seconds = 0;
  std::map<SizeName, TierRate> tiers;  // every key a size name
};
constexpr auto describe(codec::Tag<ComputePricing>) {
  return codec::record("ComputePricing", codec::field("rate_version", &ComputePricing::rate_version),
                       codec::field("credits_per_cpu_second", &ComputePricing::credits_per_cpu_second),
                       codec::field("minimum_seconds", &ComputePricing::minimum_seconds),
                       codec::field("tiers", &ComputePricing::tiers));
}

struct SearchProviderPrice {
  std::string usd_per_thousand;  // decimal price
};
constexpr auto describe(codec::Tag<SearchProviderPrice>) {
  return codec::record("SearchProviderPrice",
                       codec::field("usd_per_thousand", &SearchProviderPrice::usd_per_thousand));
}

struct WebSearchPricing {
  std::string price_version;
  std::string credits_per_search;  // decimal price
  std::map<std::string, SearchProviderPrice> providers;
};
constexpr auto describe(codec::Tag<WebSearchPricing>) {
  return codec::record("WebSearchPricing", codec::field("price_version", &WebSearchPricing::price_version),
                       codec::field("credits_per_search", &WebSearchPricing::credits_per_search),
                       codec::field("providers", &WebSearchPricing::providers));
}

struct ImageTokenPrices {
  std::string text_input;
  std::string image_input;
  std::string output;
  std::optional<std::string> text_output;
};
constexpr auto describe(codec::Tag<ImageTokenPrices>) {
  return codec::record("ImageTokenPrices", codec::field("text_input", &ImageTokenPrices::text_input),
                       codec::field("image_input", &ImageTokenPrices::image_input),
                       codec::field("output", &ImageTokenPrices::output),
                       codec::field("text_output", &ImageTokenPrices::text_output));
}

struct ImagePricing {
  std::string id;
  std::string provider;
  std::string price_version;
  ImageTokenPrices usd_per_mtok;
};
constexpr auto describe(codec::Tag<ImagePricing>) {
  return codec::record("ImagePricing", codec::field("id", &ImagePricing::id),
                       codec::field("provider", &ImagePricing::provider),
                       codec::field("price_version", &ImagePricing::price_version),
                       codec::field("usd_per_mtok", &ImagePricing::usd_per_mtok));
}

struct FxRate {
  std::string from_month;  // "YYYY-MM"
  std::string rate;        // decimal price: euros per US dollar
};
constexpr auto describe(codec::Tag<FxRate>) {
  return codec::record("FxRate", codec::field("from_month", &FxRate::from_month), codec::field("rate", &FxRate::rate));
}

struct FxTable {
  std::string pair;
  std::vector<FxRate> rates;
};
constexpr auto describe(codec::Tag<FxTable>) {
  return codec::record("FxTable", codec::field("pair", &FxTable::pair), codec::field("rates", &FxTable::rates));
}

// --- the document ------------------------------------------------------------------

struct Pricing {
  std::string version;
  std::string currency;
  std::int64_t credits_per_euro = 0;
  std::int64_t warning_percent = 0;
  std::int64_t max_spending_limit_credits = 0;
  std::map<PlanId, PlanPricing> plans;
  FxTable fx;
  std::vector<ModelPricing> models;
  ComputePricing compute;
  WebSearchPricing web_search;
  std::vector<ImagePricing> images;

  // Nothing when the table is valid, else the message of the first rule it breaks.
  [[nodiscard]] std::expected<void, std::string> validate() const;
};
constexpr auto describe(codec::Tag<Pricing>) {
  return codec::record("Pricing", codec::field("version", &Pricing::version),
                       codec::field("currency", &Pricing::currency),
                       codec::field("credits_per_euro", &Pricing::credits_per_euro),
                       codec::field("warning_percent", &Pricing::warning_percent),
                       codec::field("max_spending_limit_credits", &Pricing::max_spending_limit_credits),
                       codec::field("plans", &Pricing::plans), codec::field("fx", &Pricing::fx),
                       codec::field("models", &Pricing::models), codec::field("compute", &Pricing::compute),
                       codec::field("web_search", &Pricing::web_search), codec::field("images", &Pricing::images));
}

// The compiled-in document, byte for byte.
[[nodiscard]] std::string_view compiled_pricing_json();

// Parses and validates a pricing document: the table, or the parser's or the
// validation's message. Pure: the loading below and the tests use it.
[[nodiscard]] std::expected<Pricing, std::string> parse_pricing(std::string_view document);

// A slot that loads one document on its first use and keeps the table for good: one
// caller loads while concurrent callers wait, and later calls read it without a lock. A
// failed load keeps nothing, so the next call loads again (and fails the same way).
class PricingSlot {
 public:
  explicit PricingSlot(std::string_view document) : document_(document) {}
  PricingSlot(const PricingSlot&) = delete;
  PricingSlot& operator=(const PricingSlot&) = delete;

  // The table, or "packages/pricing/pricing.json: <the parser's or validation's error>".
  [[nodiscard]] std::expected<const Pricing*, std::string> load();

 private:
  std::string_view document_;
  std::mutex mu_;
  std::atomic<const Pricing*> loaded_{nullptr};
  std::unique_ptr<const Pricing> table_;
};

// The start-up's load: the shared table, or the fatal text
// "packages/pricing/pricing.json: <error>" for the start-up to stop with. A failed load
// leaves the table unloaded, so the next call tries again.
[[nodiscard]] std::expected<const Pricing*, std::string> load_pricing();

// The process-wide table, loaded on the first call; concurrent first calls wait for one
// load. A table that fails to load is a defect of the build: the call throws with the
// fatal text of `load_pricing` (the panic layer answers it 500) and nothing is kept.
[[nodiscard]] const Pricing& pricing();

// The plan's entry. The loaded table always holds the three plans.
[[nodiscard]] const PlanPricing& plan_pricing(const std::map<PlanId, PlanPricing>& plans, PlanId plan);

// The size's rate, or none when the map has no exactly equal key.
[[nodiscard]] const TierRate* find_compute_tier(const std::map<SizeName, TierRate>& tiers, const SizeName& size);

// The first model entry whose id equals `model_id` byte for byte, or none (no case
// folding, no prefix match, no default).
[[nodiscard]] const ModelPricing* find_model_pricing(const Pricing& table, std::string_view model_id);

}  // namespace rux::billing
