#include "core/agent/model/prompt_texts.hpp"

#include <string>

namespace rux::prompts {

static_assert(kBuiltinBasePrompt.starts_with(kBuiltinOpening));

std::string_view agent_base_prompt() {
  static const std::string text =
      std::string(kAgentOpening) + std::string(kBuiltinBasePrompt.substr(kBuiltinOpening.size()));
  return text;
}

}  // namespace rux::prompts
