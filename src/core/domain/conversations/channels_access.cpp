#include "core/domain/conversations/channels_access.hpp"

#include "core/app_state.hpp"
#include "core/domain/release_gate/release_gate.hpp"
#include "core/service_config.hpp"

namespace rux {

Result<void> require_channels(const AppState& state) {
  if (!state.config->features.conversations_channels) return std::unexpected(AppError::not_found("channel"));
  auto gate = release_gate_status(state);
  if (!gate) return std::unexpected(std::move(gate.error()));
  if (!*gate) return std::unexpected(AppError::not_found("channel"));
  return {};
}

}  // namespace rux
