// Whether people can be added where the identity back end decides who exists.
#pragma once

#include "base/app_error.hpp"

namespace rux {

// Nothing when the identity back end can add people, else 422 `unsupported`. Called
// first by the handlers that invite or add people and add space members.
[[nodiscard]] Result<void> require_people_adding(bool can_add_people);

}  // namespace rux
