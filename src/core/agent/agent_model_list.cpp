#include "core/agent/agent_model_list.hpp"

#include <algorithm>

#include "base/record_codec_impl.hpp"
#include "core/agent/ai_settings.hpp"
#include "core/agent/model/model_catalogue.hpp"
#include "core/app_state.hpp"

RUX_RECORD_CODEC(rux::AgentModel)
RUX_RECORD_CODEC(rux::AgentModelList)

namespace rux {

namespace {

bool allows(const std::vector<std::string>& allowed, std::string_view id) {
  return std::find(allowed.begin(), allowed.end(), id) != allowed.end();
}

// Claude models are served in the EU too; of the others only those marked so.
bool offers_eu_variant(const ModelInfo& model) {
  return model.provider == ModelProvider::Anthropic || model.eu_processing;
}

}  // namespace

std::vector<std::string> assistant_model_ids(const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  for (const std::string& id : ids) {
    const ModelInfo* model = find_model(id);
    if (model == nullptr || model->provider == ModelProvider::Anthropic) out.push_back(id);
  }
  return out;
}

std::optional<std::string> choose_default_model(std::string_view default_id, const std::vector<std::string>& allowed) {
  if (allows(allowed, default_id)) return std::string(default_id);
  if (const ModelInfo* model = find_model(default_id)) {
    const std::string regular(model->id);
    if (allows(allowed, regular)) return regular;
    const std::string eu = regular + std::string(kEuSuffix);
    if (offers_eu_variant(*model) && allows(allowed, eu)) return eu;
  }
  if (allowed.empty()) return std::nullopt;
  return allowed.front();
}

Result<AgentModelList> list_agent_models(const AppState& state, std::string_view organisation_id) {
  auto settings = effective_ai_settings(state, organisation_id);
  if (!settings) return std::unexpected(std::move(settings.error()));
  const std::vector<std::string> ids = assistant_model_ids(settings->models);
  const std::string default_id = choose_default_model(state.config->default_model, ids).value_or("");
  AgentModelList list;
  list.items.reserve(ids.size());
  for (const std::string& id : ids) {
    // With no default chosen, no id is the default (an empty id never is one).
    list.items.push_back(parse_model_id(id, default_id, &catalogue_model_names));
    if (default_id.empty()) list.items.back().is_default = false;
  }
  return list;
}

}  // namespace rux
