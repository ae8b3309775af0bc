// The model catalogue: the assistant models the program knows, compiled in as a table
// that never changes at run time. A model is named by its id in AI settings, an agent's
// definition or a turn; an id followed by "-eu" names the same model with EU-only
// processing. `find_model` is the one lookup; everything else (request assembly, the
// small-model choice, the provider of a credential, the model lists people see) reads
// the entry it gives.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/agent/agent_model.hpp"

namespace rux {

// Who serves a model. Declaration order is the catalogue's.
enum class ModelProvider : std::uint8_t { Anthropic, Mistral, OpenAI, Gemini, DeepSeek };

struct ModelInfo {
  std::string_view id;     // what settings and requests name
  std::string_view name;   // the display name offered to people
  std::string_view label;  // a short tier label beside the name
  ModelProvider provider = ModelProvider::Anthropic;
  bool fallback = false;       // Anthropic: the request may ask for the server-side fallback
  bool compaction = false;     // Anthropic: the provider compacts long conversations itself
  bool eu_processing = false;  // OpenAI and Gemini: the "-eu" form may be used
};

inline constexpr std::string_view kEuSuffix = "-eu";

// The 14 entries, in lookup order.
[[nodiscard]] std::span<const ModelInfo> model_catalogue();

// Drops one trailing lower-case "-eu", then compares ids byte for byte (case matters).
// Nothing for an id the catalogue does not hold.
[[nodiscard]] const ModelInfo* find_model(std::string_view id);

// The catalogue as the model views read it (`parse_model_id`): name and label.
[[nodiscard]] std::optional<ModelNames> catalogue_model_names(std::string_view id);

}  // namespace rux
