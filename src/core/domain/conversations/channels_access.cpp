#include "core/domain/conversations/channels_access.hpp"

#include "core/app_state.hpp"
#include "core/domain/conversations/access.hpp"
#include "core/domain/conversations/store_answers.hpp"
#include "core/domain/release_gate/release_gate.hpp"
#include "core/identity/principal.hpp"
#include "core/service_config.hpp"
#include "core/store/channel_store.hpp"
#include "core/store/stores.hpp"

namespace rux {

using conversations_detail::from_store;

Result<void> require_channels(const AppState& state) {
  if (!state.config->features.conversations_channels) return std::unexpected(AppError::not_found("channel"));
  auto gate = release_gate_status(state);
  if (!gate) return std::unexpected(std::move(gate.error()));
  if (!*gate) return std::unexpected(AppError::not_found("channel"));
  return {};
}

Result<ReadableChannel> load_readable_channel(const AppState& state, const Principal& caller,
                                              std::string_view organisation_id, std::string_view workspace_id,
                                              std::string_view channel_id) {
  if (auto channels = require_channels(state); !channels) return std::unexpected(std::move(channels.error()));
  auto space = authorize_workspace(state, caller, organisation_id, workspace_id, WorkspaceAction::ReadContent);
  if (!space) return std::unexpected(std::move(space.error()));
  auto channel = from_store(state.stores.channels->get_channel(organisation_id, channel_id));
  if (!channel) return std::unexpected(std::move(channel.error()));
  if (!*channel || (*channel)->workspace_id != workspace_id) return std::unexpected(AppError::not_found("channel"));
  auto membership = from_store(state.stores.channels->get_channel_member(organisation_id, channel_id, caller.user_id()));
  if (!membership) return std::unexpected(std::move(membership.error()));

  const bool person = !is_key_principal(caller);
  ReadableChannel out{std::move(*space), std::move(**channel), std::move(*membership), std::nullopt, false};
  out.readable = out.channel.membership == ChannelMembership::Open ||
                 (person && out.membership && !out.channel.platform_deleted_at);
  if (out.readable) {
    out.binding_id = out.channel.binding_id;
    return out;
  }
  const bool creator = person && out.channel.created_by.type == ActorKind::User &&
                       out.channel.created_by.id == caller.user_id();
  if (creator || workspace_action_allowed(out.space, WorkspaceAction::Manage)) return out;
  return std::unexpected(AppError::not_found("channel"));
}

}  // namespace rux
