// The model variants the built-in assistant may use in an organisation, with the one
// a post that names no model gets: what the front end's model picker offers. Answered
// even when no assistant is configured.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "base/record_codec.hpp"
#include "core/agent/agent_model.hpp"

namespace rux {

struct AppState;

constexpr auto describe(codec::Tag<AgentModel>) {
  using R = AgentModel;
  using codec::field;
  return codec::record("AgentModel", field("id", &R::id), field("display_name", &R::display_name),
                       field("description", &R::description), field("is_default", &R::is_default),
                       field("eu", &R::eu));
}

struct AgentModelList {
  std::vector<AgentModel> items;
  friend bool operator==(const AgentModelList&, const AgentModelList&) = default;
};
constexpr auto describe(codec::Tag<AgentModelList>) {
  return codec::record("AgentModelList", codec::field("items", &AgentModelList::items));
}

// The ids, in order, that the catalogue does not know as another provider's than
// Claude's (a final "-eu" ignored); unknown ids stay.
[[nodiscard]] std::vector<std::string> assistant_model_ids(const std::vector<std::string>& ids);

// `default_id` when allowed; else the first of its variants (the regular id, then the
// EU id where its provider offers one) that is allowed; else the first allowed id.
[[nodiscard]] std::optional<std::string> choose_default_model(std::string_view default_id,
                                                              const std::vector<std::string>& allowed);

// Blocking: the organisation's AI settings. The assistant's variants, at most one of
// them the default.
[[nodiscard]] Result<AgentModelList> list_agent_models(const AppState& state, std::string_view organisation_id);

}  // namespace rux
