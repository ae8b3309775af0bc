// AiSettingsRecord: an organisation's stored AI settings; none until an owner or admin
// changes them. Held in memory only, so it has no stored JSON form.
#pragma once

#include <map>
#include <string>

#include "base/time.hpp"

namespace rux {

// Declaration order is each provider's code.
enum class AgentProvider { Anthropic, Google, Mistral, Openai, Deepseek };

struct AiSettingsRecord {
  std::string updated_by;
  std::map<AgentProvider, bool> providers;  // only the providers some change named
  Timestamp updated_at;
  bool eu_only = false;

  friend bool operator==(const AiSettingsRecord&, const AiSettingsRecord&) = default;
};

}  // namespace rux
