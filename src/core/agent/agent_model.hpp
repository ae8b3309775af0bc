// AgentModel: the view of one model identifier that the model lists show (the
// conversations API, the usage reports, the agent views of packages), built from the
// model catalogue. An identifier ending in "-eu" is the EU variant of the model
// without it; both show the catalogue's same names.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace rux {

struct AgentModel {
  std::string id;            // exactly as given, "-eu" included
  std::string display_name;  // the catalogue's, else the id without "-eu"
  std::string description;   // the catalogue's, else "A Claude model"
  bool is_default = false;   // the id, suffix included, is the default id
  bool eu = false;           // the id ends in "-eu"

  friend bool operator==(const AgentModel&, const AgentModel&) = default;
};

// What the view takes of a catalogue entry.
struct ModelNames {
  std::string_view display_name;
  std::string_view description;
};

// The catalogue's lookup (it drops one trailing "-eu" itself), or none for an id it
// does not hold.
using FindModel = std::function<std::optional<ModelNames>(std::string_view id)>;

inline constexpr std::string_view kUnknownModelDescription = "A Claude model";

[[nodiscard]] AgentModel parse_model_id(std::string_view id, std::string_view default_id, const FindModel& find_model);

}  // namespace rux
