#include "core/domain/conversations/delete.hpp"

#include "core/app_state.hpp"
#include "core/domain/conversations/access.hpp"
#include "core/domain/conversations/lease.hpp"
#include "core/domain/conversations/participants.hpp"
#include "core/domain/conversations/purge.hpp"
#include "core/domain/release_gate/release_gate.hpp"
#include "core/domain/spaces/space_access.hpp"
#include "core/identity/principal.hpp"
#include "records/conversation_records.hpp"

namespace rux::conversations {

Result<void> delete_conversation(const AppState& state, const Principal& caller, std::string_view organisation_id,
                                 std::string_view workspace_id, std::string_view conversation_id) {
  auto conversation = load_readable_conversation(state, caller, workspace_id, conversation_id);
  if (!conversation) return std::unexpected(std::move(conversation.error()));
  if (conversation->organisation_id != organisation_id) return std::unexpected(conversation_not_found());
  // Deleting is a write: an archived space refuses it as it refuses a post.
  if (auto access = authorize_workspace(state, caller, organisation_id, workspace_id, WorkspaceAction::Converse);
      !access)
    return std::unexpected(std::move(access.error()));
  auto gate = release_gate_status(state);
  if (!gate) return std::unexpected(std::move(gate.error()));
  if (*gate) {
    ChannelCache cache;
    auto people = load_participants(state, *conversation, cache);
    if (!people) return std::unexpected(std::move(people.error()));
    if (!principal_takes_part(caller, *people))
      return std::unexpected(AppError::make(403, "not_a_participant", "join this conversation first"));
    if (people->channel_readers && people->channel_readers->archived)
      return std::unexpected(AppError::make(409, "channel_archived", "this channel is archived and read-only"));
    if (conversation_creator(*conversation).id != caller.user_id())
      return std::unexpected(
          AppError::make(403, "forbidden", "only its creator deletes a conversation; leave it instead"));
  }
  auto purged = purge_conversation(state, *conversation, caller.user_id());
  if (!purged) return std::unexpected(std::move(purged.error()));
  if (!*purged) return std::unexpected(run_in_progress_error());
  return {};
}

}  // namespace rux::conversations
