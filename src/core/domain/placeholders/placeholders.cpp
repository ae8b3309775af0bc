#include "core/domain/placeholders/placeholders.hpp"

#include <algorithm>

#include "core/app_state.hpp"
#include "core/domain/conversations/access.hpp"
#include "core/domain/organisations/organisation_admin.hpp"
#include "core/domain/placeholders/placeholder_lease.hpp"
#include "core/store/chat_store.hpp"
#include "core/store/store_error.hpp"
#include "core/vault/sealer.hpp"
#include "records/chat_records.hpp"

namespace rux::placeholders {
namespace {

AppError mapped(store::StoreError error) { return store::store_error_to_app_error(std::move(error)); }

// An index entry younger than this may name a message that is still being stored.
constexpr std::chrono::seconds kArrivingWindow{600};

AppError placeholder_not_found() { return AppError::make(404, "not_found", "placeholder not found"); }

}  // namespace

AppError stopped_error() { return placeholder_turn_lost_error(); }

Result<bool> placeholder_has_messages(const AppState& state, std::string_view organisation_id,
                                      std::string_view placeholder_id) {
  auto listed = state.stores.chat_mirror->list_placeholder_messages(organisation_id, placeholder_id);
  if (!listed) return std::unexpected(mapped(std::move(listed.error())));
  return !listed->empty();
}

Result<void> drop_conversation_placeholder_messages(const AppState& state, std::string_view organisation_id,
                                                    std::string_view conversation_id, std::string_view placeholder_id,
                                                    const std::vector<std::string>& message_ids, std::stop_token stop) {
  store::ChatMirrorStore& mirror = *state.stores.chat_mirror;
  auto listed = mirror.list_placeholder_messages(organisation_id, placeholder_id);
  if (!listed) return std::unexpected(mapped(std::move(listed.error())));
  const bool only_here = std::all_of(listed->begin(), listed->end(), [&](const store::ConversationMessageRef& ref) {
    return ref.conversation_id == conversation_id;
  });
  auto record = mirror.get_placeholder(organisation_id, placeholder_id);
  if (!record) return std::unexpected(mapped(std::move(record.error())));
  bool deleted = false;
  if (*record && only_here) {
    if (stop.stop_requested()) return std::unexpected(stopped_error());
    if (auto gone = mirror.delete_placeholder(organisation_id, placeholder_id, {}); !gone)
      return std::unexpected(mapped(std::move(gone.error())));
    deleted = true;
  }
  for (const std::string& message_id : message_ids) {
    if (stop.stop_requested()) return std::unexpected(stopped_error());
    auto unindexed = mirror.unindex_placeholder_message(
        organisation_id, placeholder_id, store::ConversationMessageRef{std::string(conversation_id), message_id});
    if (!unindexed) return std::unexpected(mapped(std::move(unindexed.error())));
  }
  if (!deleted) return {};
  auto again = placeholder_has_messages(state, organisation_id, placeholder_id);
  if (!again) return std::unexpected(std::move(again.error()));
  if (*again) {
    // A message of the person was indexed meanwhile: it keeps its author.
    if (auto restored = mirror.put_placeholder(**record, {}); !restored)
      return std::unexpected(mapped(std::move(restored.error())));
  }
  return {};
}

Result<void> mark_mirror_copy_deleted(const AppState& state, std::string_view organisation_id,
                                      std::string_view conversation_id, std::string_view message_id,
                                      std::stop_token stop) {
  store::ChatMirrorStore& mirror = *state.stores.chat_mirror;
  auto copy = mirror.find_mirror_message(organisation_id, conversation_id, message_id);
  if (!copy) return std::unexpected(mapped(std::move(copy.error())));
  if (!*copy || (*copy)->deleted) return {};
  if (stop.stop_requested()) return std::unexpected(stopped_error());
  auto updated = mirror.update_mirror_message(organisation_id, (*copy)->platform_message_key, state.clock->now(), true);
  if (!updated) return std::unexpected(mapped(std::move(updated.error())));
  return {};
}

Result<bool> drop_stale_entry(const AppState& state, std::string_view organisation_id, std::string_view placeholder_id,
                              std::string_view conversation_id, std::string_view message_id, std::stop_token stop) {
  store::ChatMirrorStore& mirror = *state.stores.chat_mirror;
  auto again = find_conversation_message(state, organisation_id, conversation_id, message_id);
  if (!again) return std::unexpected(std::move(again.error()));
  if (*again) return false;
  const store::ConversationMessageRef ref{std::string(conversation_id), std::string(message_id)};
  auto at = mirror.placeholder_message_indexed_at(organisation_id, placeholder_id, ref);
  if (!at) return std::unexpected(mapped(std::move(at.error())));
  if (*at && state.clock->now().unix_nanos() - (*at)->unix_nanos() <=
                 std::chrono::duration_cast<std::chrono::nanoseconds>(kArrivingWindow).count())
    return false;
  if (auto marked = mark_mirror_copy_deleted(state, organisation_id, conversation_id, message_id, stop); !marked)
    return std::unexpected(std::move(marked.error()));
  if (stop.stop_requested()) return std::unexpected(stopped_error());
  auto unindexed = mirror.unindex_placeholder_message(organisation_id, placeholder_id, ref);
  if (!unindexed) return std::unexpected(mapped(std::move(unindexed.error())));
  return true;
}

Result<PlaceholderLookup> find_chat_placeholder(const AppState& state, const Principal& caller,
                                                std::string_view organisation_id, ChatPlatform platform,
                                                std::string_view platform_user_id,
                                                std::optional<std::string_view> platform_workspace_id) {
  if (state.config->auth_mode == AuthMode::Local)
    return std::unexpected(
        AppError::make(422, "unsupported", "Slack and Teams are not available in the Local organisation"));
  if (auto admin = require_organisation_admin(caller, organisation_id); !admin)
    return std::unexpected(std::move(admin.error()));

  std::string workspace;
  if (platform_workspace_id) {
    workspace = std::string(*platform_workspace_id);
  } else {
    auto installations = state.stores.chat->list_installations(organisation_id);
    if (!installations) return std::unexpected(mapped(std::move(installations.error())));
    const ChatInstallationRecord* current = nullptr;
    for (const ChatInstallationRecord& installation : *installations)
      if (installation.platform == platform && (!current || current->updated_at < installation.updated_at))
        current = &installation;
    if (!current) return std::unexpected(placeholder_not_found());
    workspace = current->platform_workspace_id;
  }
  if (!state.sealer)
    return std::unexpected(AppError::make(500, "internal", "an internal error occurred"));
  const std::string id = vault::placeholder_id(*state.sealer, organisation_id, platform, workspace, platform_user_id);

  store::ChatMirrorStore& mirror = *state.stores.chat_mirror;
  auto messages = mirror.list_placeholder_messages(organisation_id, id);
  if (!messages) return std::unexpected(mapped(std::move(messages.error())));
  auto record = mirror.get_placeholder(organisation_id, id);
  if (!record) return std::unexpected(mapped(std::move(record.error())));
  if (*record) return PlaceholderLookup{std::move(**record), std::move(*messages)};
  bool known = !messages->empty();
  if (!known) {
    auto erasure = mirror.get_placeholder_erasure(organisation_id, id);
    if (!erasure) return std::unexpected(mapped(std::move(erasure.error())));
    known = erasure->has_value();
  }
  if (!known) return std::unexpected(placeholder_not_found());
  PlaceholderRecord made{.id = id,
                         .organisation_id = std::string(organisation_id),
                         .platform = platform,
                         .platform_workspace_id = workspace,
                         .platform_user_id = std::string(platform_user_id),
                         .display_name = {},
                         .created_at = state.clock->now()};
  return PlaceholderLookup{std::move(made), std::move(*messages)};
}

}  // namespace rux::placeholders
