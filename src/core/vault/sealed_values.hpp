// App tokens and share-link grants: JSON records (records/app_tokens.hpp) sealed under
// the installation sealer, each kind bound to its own fixed label so that one kind of
// sealed text never opens as another. The labels are part of what is issued: never
// change them.
//
// The system only opens app tokens; whoever issues them seals the JSON of
// `SealedAppToken` (keys in declared order) with kAppTokenLabel.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "records/app_tokens.hpp"

namespace rux::vault {

class Sealer;

inline constexpr std::string_view kAppTokenLabel = "rux-app-token-v1";
inline constexpr std::string_view kShareGrantLabel = "rux-share-grant-v1";

// The token in the text after "rux_at_", or none when it does not open or read. Whether
// it is still valid is app_token_valid's question.
[[nodiscard]] std::optional<SealedAppToken> open_app_token(const Sealer& installation, std::string_view sealed_text);

// "encryption failed" beyond GCM's limits.
[[nodiscard]] std::expected<std::string, std::string_view> seal_grant(const Sealer& installation, const Grant& grant);
// The grant, or none when the text does not open or read.
[[nodiscard]] std::optional<Grant> open_grant(const Sealer& installation, std::string_view sealed_text);

}  // namespace rux::vault
