#include "core/agent/model/small_model.hpp"

#include "core/agent/model/model_catalogue.hpp"

namespace rux {
namespace {

std::string eu_variant(std::string_view id) {
  if (id.ends_with(kEuSuffix)) id.remove_suffix(kEuSuffix.size());
  return std::string(id) + std::string(kEuSuffix);
}

// The id is the provider's in the catalogue, and usable in its EU form if it has one.
bool passes_model_test(std::string_view id, ModelProvider provider) {
  const ModelInfo* entry = find_model(id);
  return entry != nullptr && entry->provider == provider && (!id.ends_with(kEuSuffix) || entry->eu_processing);
}

}  // namespace

SmallModelChoice pick_small_model(std::string_view model_id) {
  const ModelInfo* entry = find_model(model_id);
  if (entry == nullptr) return NoSmallModel{};
  const bool eu = model_id.ends_with(kEuSuffix);
  const auto checked = [&](std::string small) -> SmallModelChoice {
    if (passes_model_test(model_id, entry->provider) && passes_model_test(small, entry->provider)) return small;
    return NoSmallModel{};
  };
  switch (entry->provider) {
    case ModelProvider::Anthropic:
      if (entry->compaction) return ServerCompaction{};
      return NoSmallModel{};
    case ModelProvider::Mistral:
      // Every Mistral entry names the provider's own model id.
      if (eu) return eu_variant("mistral-small-latest");
      return NoSmallModel{};
    case ModelProvider::OpenAI: return checked(eu ? eu_variant("gpt-6.1-terra") : std::string("gpt-6.1-terra"));
    case ModelProvider::Gemini:
      return checked(eu ? eu_variant("gemini-3.5-flash-lite") : std::string("gemini-3.5-flash-lite"));
    case ModelProvider::DeepSeek:
      if (eu) return NoSmallModel{};
      return std::string("deepseek-v4-1-flash");
  }
  return NoSmallModel{};
}

}  // namespace rux
