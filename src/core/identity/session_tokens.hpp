// The issuer's tokens kept with a session (its refresh token and ID token), sealed
// under the installation's sealing key with the session's token hash as associated
// text: a sealed token opens only in the session it was written for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.hpp"

namespace rux {

struct AppState;

// The sealed text of `text` (none for none); 500 `internal` when sealing fails or the
// installation has no sealing key.
[[nodiscard]] Result<std::optional<std::string>> seal_session_token(const AppState& state, std::string_view token_hash,
                                                                    const std::optional<std::string>& text);

// The opened text, or none: no sealed text, one that does not open under this key and
// hash (another session's, or an earlier launch's key), or one that is not UTF-8.
// Never fails.
[[nodiscard]] std::optional<std::string> open_session_token(const AppState& state, std::string_view token_hash,
                                                            const std::optional<std::string>& sealed);

}  // namespace rux
