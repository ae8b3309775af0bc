// The providers of connected drives and how a provider's name is read, as the connector
// endpoints take it from their path, the consent callback and the push webhooks.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "base/record_codec.hpp"

namespace rux {

// Declared in this order; stored as one byte and ordered in keys by this order.
enum class DriveProvider : unsigned char { Microsoft, Google, Fake };
RUX_ENUM_SPELLINGS(DriveProvider, "microsoft", "google", "fake")

// The provider of exactly that name (case matters, nothing is trimmed), or none; a
// route answers none as 404 not_found "provider not found".
[[nodiscard]] constexpr std::optional<DriveProvider> parse_connector_provider(std::string_view name) {
  return enum_from_text<DriveProvider>(name);
}

}  // namespace rux
