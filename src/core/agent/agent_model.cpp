#include "core/agent/agent_model.hpp"

namespace rux {

AgentModel parse_model_id(std::string_view id, std::string_view default_id, const FindModel& find_model) {
  constexpr std::string_view kEuSuffix = "-eu";
  AgentModel model;
  model.id = std::string(id);
  model.eu = id.ends_with(kEuSuffix);
  const std::string_view base = model.eu ? id.substr(0, id.size() - kEuSuffix.size()) : id;
  if (const auto names = find_model(base)) {
    model.display_name = std::string(names->display_name);
    model.description = std::string(names->description);
  } else {
    model.display_name = std::string(base);
    model.description = std::string(kUnknownModelDescription);
  }
  model.is_default = id == default_id;
  return model;
}

}  // namespace rux
