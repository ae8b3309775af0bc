#include "core/billing/pricing.hpp"

#include <stdexcept>

#include "base/record_codec_impl.hpp"

namespace rux::codec {

// Maps keyed by a size name or a plan: a key that is neither fails the table with the
// size-name message or the codec's unknown-variant message.
template <class T>
struct Codec<std::map<SizeName, T>> {
  static bool read(Reader& r, std::map<SizeName, T>& out) {
    return read_keyed_map(r, out, size_name_from_text);
  }
};

template <class T>
struct Codec<std::map<billing::PlanId, T>> {
  static bool read(Reader& r, std::map<billing::PlanId, T>& out) {
    return read_keyed_map(r, out, [](JsonPull& p, std::string_view text, billing::PlanId& key) {
      if (auto plan = enum_from_text<billing::PlanId>(text)) {
        key = *plan;
        return true;
      }
      std::string message = "unknown variant `";
      message += text;
      message += "`, expected one of `free`, `business`, `enterprise`";
      return p.fail_shape(message);
    });
  }
};

}  // namespace rux::codec

namespace rux::billing {

static_assert(codec::covers_every_member<Pricing>(), "the field table of Pricing misses a member");
static_assert(codec::covers_every_member<PlanPricing>(), "the field table of PlanPricing misses a member");
static_assert(codec::covers_every_member<CodeExecution>(), "the field table of CodeExecution misses a member");
static_assert(codec::covers_every_member<ModelPricing>(), "the field table of ModelPricing misses a member");
static_assert(codec::covers_every_member<ComputePricing>(), "the field table of ComputePricing misses a member");
static_assert(codec::covers_every_member<ImageTokenPrices>(), "the field table of ImageTokenPrices misses a member");

namespace {

constexpr std::string_view kDocumentName = "packages/pricing/pricing.json";

std::string fill(std::string_view before, std::string_view value, std::string_view after) {
  std::string out(before);
  out += value;
  out += after;
  return out;
}

bool is_month_shape(std::string_view text) {
  if (text.size() != 7 || text[4] != '-') return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (i != 4 && (text[i] < '0' || text[i] > '9')) return false;
  return true;
}

}  // namespace

std::expected<ParsedTokenPrices, std::string> TokenPrices::parse() const {
  ParsedTokenPrices out;
  const std::pair<const std::string*, Millionths*> steps[] = {
      {&input, &out.input},
      {&output, &out.output},
      {&cache_read, &out.cache_read},
      {&cache_write_5m, &out.cache_write_5m},
      {&cache_write_1h, &out.cache_write_1h},
  };
  for (const auto& [text, value] : steps) {
    auto parsed = parse_decimal_price(*text);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    *value = *parsed;
  }
  return out;
}

std::expected<void, std::string> Pricing::validate() const {
  using Fail = std::unexpected<std::string>;
  for (const PlanId plan : {PlanId::Free, PlanId::Business, PlanId::Enterprise}) {
    const std::string_view name = plan_display_name(plan);
    auto it = plans.find(plan);
    if (it == plans.end()) return Fail(fill("plan ", name, " is missing"));
    if (it->second.workflow_history_days == 0) return Fail(fill("plan ", name, " keeps flow history for at least a day"));
    for (const SizeName& size : it->second.code_execution.tiers) {
      if (find_compute_tier(compute.tiers, size) == nullptr)
        return Fail(fill("plan ", name, " includes the unpriced compute tier ") + std::string(size.as_str()));
    }
  }
  if (credits_per_euro <= 0) return Fail("credits_per_euro must be positive");
  if (fx.rates.empty()) return Fail("fx needs at least one rate");
  for (const FxRate& rate : fx.rates) {
    auto value = parse_decimal_price(rate.rate);
    if (!value) return Fail(std::move(value.error()));
    if (*value <= 0) return Fail("fx rates must be positive");
    if (!is_month_shape(rate.from_month)) return Fail(fill("", rate.from_month, " is not YYYY-MM"));
  }
  auto per_second = parse_decimal_price(compute.credits_per_cpu_second);
  if (!per_second) return Fail(std::move(per_second.error()));
  if (*per_second <= 0) return Fail("credits_per_cpu_second must be positive");
  for (const auto& [size, tier] : compute.tiers) {
    auto multiplier = parse_decimal_price(tier.multiplier);
    if (!multiplier) return Fail(std::move(multiplier.error()));
    if (*multiplier <= 0 || tier.vcpu == 0 || tier.memory_mib == 0)
      return Fail(fill("compute tier ", size.as_str(), " needs a positive multiplier, vcpu and memory_mib"));
  }
  auto per_search = parse_decimal_price(web_search.credits_per_search);
  if (!per_search) return Fail(std::move(per_search.error()));
  if (*per_search <= 0) return Fail("credits_per_search must be positive");
  for (const auto& [provider, price] : web_search.providers) {
    auto value = parse_decimal_price(price.usd_per_thousand);
    if (!value) return Fail(std::move(value.error()));
    if (*value <= 0) return Fail(fill("web search provider ", provider, " needs a positive usd_per_thousand"));
  }
  for (const ImagePricing& image : images) {
    const ImageTokenPrices& p = image.usd_per_mtok;
    for (const std::string* text : {&p.text_input, &p.image_input, &p.output}) {
      if (auto value = parse_decimal_price(*text); !value) return Fail(std::move(value.error()));
    }
    if (p.text_output) {
      if (auto value = parse_decimal_price(*p.text_output); !value) return Fail(std::move(value.error()));
    }
  }
  for (const ModelPricing& model : models) {
    if (auto parsed = model.usd_per_mtok.parse(); !parsed) return Fail(std::move(parsed.error()));
    if (model.long_context) {
      if (auto parsed = model.long_context->usd_per_mtok.parse(); !parsed) return Fail(std::move(parsed.error()));
    }
    if (model.off_peak) {
      if (auto parsed = model.off_peak->usd_per_mtok.parse(); !parsed) return Fail(std::move(parsed.error()));
      for (const PeakWindow& w : model.off_peak->peak_weekday_hours_utc) {
        if (!(w.start < w.end && w.end <= 24))
          return Fail("peak hours [" + std::to_string(w.start) + ", " + std::to_string(w.end) +
                      ") aren't within a day");
      }
    }
  }
  return {};
}

std::expected<Pricing, std::string> parse_pricing(std::string_view document) {
  auto table = read_record<Pricing>(document);
  if (!table) return std::unexpected(std::move(table.error().message));
  if (auto valid = table->validate(); !valid) return std::unexpected(std::move(valid.error()));
  return std::move(*table);
}

std::expected<const Pricing*, std::string> PricingSlot::load() {
  if (const Pricing* table = loaded_.load(std::memory_order_acquire)) return table;
  std::lock_guard lock(mu_);
  if (const Pricing* table = loaded_.load(std::memory_order_acquire)) return table;
  auto parsed = parse_pricing(document_);
  if (!parsed) return std::unexpected(fill(kDocumentName, ": ", parsed.error()));
  table_ = std::make_unique<const Pricing>(std::move(*parsed));
  loaded_.store(table_.get(), std::memory_order_release);
  return table_.get();
}

std::expected<const Pricing*, std::string> load_pricing() {
  // Never destroyed: the table is read until the process ends, by threads that may
  // outlive static destruction.
  static PricingSlot* const slot = new PricingSlot(compiled_pricing_json());
  return slot->load();
}

const Pricing& pricing() {
  auto table = load_pricing();
  if (!table) throw std::logic_error(table.error());
  return **table;
}

const PlanPricing& plan_pricing(const std::map<PlanId, PlanPricing>& plans, PlanId plan) { return plans.at(plan); }

const TierRate* find_compute_tier(const std::map<SizeName, TierRate>& tiers, const SizeName& size) {
  auto it = tiers.find(size);
  return it == tiers.end() ? nullptr : &it->second;
}

const ModelPricing* find_model_pricing(const Pricing& table, std::string_view model_id) {
  for (const ModelPricing& model : table.models)
    if (model.id == model_id) return &model;
  return nullptr;
}

}  // namespace rux::billing
