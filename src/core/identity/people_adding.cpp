#include "core/identity/people_adding.hpp"

namespace rux {

Result<void> require_people_adding(bool can_add_people) {
  if (can_add_people) return {};
  return std::unexpected(
      AppError::make(422, "unsupported", "adding people is not supported by this installation's identity provider"));
}

}  // namespace rux
