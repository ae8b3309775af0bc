// The small model of a turn: which cheaper model of the same provider writes side calls
// (the compaction summary), or that the provider compacts long contexts itself. An id
// ending in "-eu" keeps to EU-only processing: its small model is an "-eu" id too.
#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace rux {

struct ServerCompaction {
  friend bool operator==(const ServerCompaction&, const ServerCompaction&) = default;
};
struct NoSmallModel {
  friend bool operator==(const NoSmallModel&, const NoSmallModel&) = default;
};
using SmallModelChoice = std::variant<NoSmallModel, ServerCompaction, std::string>;

[[nodiscard]] SmallModelChoice pick_small_model(std::string_view model_id);

}  // namespace rux
