// The `limit` of a paged list route as its query carries it: a whole number, or the
// query refusal (400 `invalid_query`) before anything else is checked. Its range is the
// domain's page rule (parse_page_request).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/app_error.hpp"

namespace rux::http {

[[nodiscard]] Result<std::optional<std::int32_t>> read_limit_query(const std::optional<std::string>& text);

}  // namespace rux::http
