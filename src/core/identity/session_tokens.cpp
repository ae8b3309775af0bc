#include "core/identity/session_tokens.hpp"

#include "base/utf8.hpp"
#include "core/app_state.hpp"
#include "core/vault/sealer.hpp"

namespace rux {

Result<std::optional<std::string>> seal_session_token(const AppState& state, std::string_view token_hash,
                                                      const std::optional<std::string>& text) {
  if (!text) return std::optional<std::string>();
  if (!state.sealer) return std::unexpected(AppError::internal());
  auto sealed = vault::seal_secret(*state.sealer, *text, token_hash);
  if (!sealed) return std::unexpected(AppError::internal());
  return std::optional<std::string>(std::move(*sealed));
}

std::optional<std::string> open_session_token(const AppState& state, std::string_view token_hash,
                                              const std::optional<std::string>& sealed) {
  if (!sealed || !state.sealer) return std::nullopt;
  auto opened = vault::open_sealed(*state.sealer, *sealed, token_hash);
  if (!opened || !is_valid_utf8(*opened)) return std::nullopt;
  return std::move(*opened);
}

}  // namespace rux
