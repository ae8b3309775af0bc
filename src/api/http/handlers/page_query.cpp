#include "api/http/handlers/page_query.hpp"

#include <charconv>

#include "api/http/json_body.hpp"

namespace rux::http {

Result<std::optional<std::int32_t>> read_limit_query(const std::optional<std::string>& text) {
  if (!text) return std::optional<std::int32_t>();
  std::int32_t n = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
  if (text->empty() || ec != std::errc() || end != text->data() + text->size())
    return std::unexpected(query_rejection_to_error("invalid value for `limit`: expected a whole number"));
  return std::optional<std::int32_t>(n);
}

}  // namespace rux::http
