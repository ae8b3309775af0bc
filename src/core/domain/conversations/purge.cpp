#include "core/domain/conversations/purge.hpp"

#include <algorithm>
#include <map>

#include "core/agent/turn/conversation_runs.hpp"
#include "core/app_state.hpp"
#include "core/blob/blob_store.hpp"
#include "core/domain/conversations/authors.hpp"
#include "core/domain/conversations/branch_walk.hpp"
#include "core/domain/conversations/branches.hpp"
#include "core/domain/conversations/lease.hpp"
#include "core/domain/placeholders/placeholder_lease.hpp"
#include "core/domain/placeholders/placeholders.hpp"
#include "core/events/record_events.hpp"
#include "core/store/channel_store.hpp"
#include "core/store/chat_mirror_store.hpp"
#include "core/store/conversation_people_store.hpp"
#include "core/store/conversation_ux_store.hpp"
#include "core/store/store_error.hpp"
#include "proto/event_messages.hpp"
#include "records/conversation_records.hpp"

namespace rux::conversations {
namespace {

AppError mapped(store::StoreError error) { return store::store_error_to_app_error(std::move(error)); }

template <class T>
Result<T> checked(store::StoreResult<T> result) {
  if (!result) return std::unexpected(mapped(std::move(result.error())));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

OutboxEvent deleted_event(const AppState& state, const ConversationRecord& c,
                          std::optional<std::string_view> actor_user_id) {
  events::ConversationDeleted payload;
  payload.conversation_id = c.id;
  payload.message_count = static_cast<std::uint32_t>(std::clamp<std::int64_t>(c.message_count, 0, UINT32_MAX));
  const ConversationEventScope scope{c.id, c.organisation_id,
                                     c.workspace_id ? std::optional<std::string_view>(*c.workspace_id) : std::nullopt,
                                     c.channel_id ? std::optional<std::string_view>(*c.channel_id) : std::nullopt};
  return conversation_event(events::EventStamper{state.clock, state.ids}, actor_user_id, scope,
                            events::Payload::conversation_deleted(std::move(payload)));
}

// The mention index entries of every copy of every message; a message whose text does
// not read has none to look up.
Result<std::vector<store::MentionEntry>> mention_entries(const AppState& state, const ConversationRecord& c) {
  auto branches = load_branches(state, c.organisation_id, c.id);
  if (!branches) return std::unexpected(std::move(branches.error()));
  auto messages = collect_branch_messages(branches->messages, branches->forks);
  if (!messages) return std::unexpected(std::move(messages.error()));
  std::vector<store::MentionEntry> entries;
  for (const StoredMessage& row : *messages) {
    auto message = parse_chat_message(row.chat_json, c);
    if (!message) continue;
    for (const std::string& key : message->mentions)
      if (key.starts_with("user:"))
        entries.push_back(store::MentionEntry{key.substr(5), c.id, row.id, row.created_at});
  }
  return entries;
}

Result<void> remove_placeholder_messages(const AppState& state, const ConversationRecord& c, std::stop_token stop) {
  auto pairs = checked(state.stores.chat_mirror->list_conversation_placeholders(c.organisation_id, c.id));
  if (!pairs) return std::unexpected(std::move(pairs.error()));
  std::map<std::string, std::vector<std::string>> by_placeholder;
  for (const auto& pair : *pairs) by_placeholder[pair.placeholder_id].push_back(pair.message_id);
  for (const auto& [placeholder_id, message_ids] : by_placeholder) {
    auto dropped = placeholders::drop_conversation_placeholder_messages(state, c.organisation_id, c.id,
                                                                        placeholder_id, message_ids, stop);
    if (!dropped) return dropped;
  }
  return {};
}

// The removal of the records, under the placeholder lease; `stop` is checked before each
// write.
Result<void> remove_records(const AppState& state, const ConversationRecord& c, const OutboxEvent& deleted,
                            std::stop_token stop) {
  const auto stopped = [&] { return stop.stop_requested(); };
  auto participants = checked(state.stores.conversation_people->list_participants(c.organisation_id, c.id));
  if (!participants) return std::unexpected(std::move(participants.error()));
  auto mentions = mention_entries(state, c);
  if (!mentions) return std::unexpected(std::move(mentions.error()));
  if (stopped()) return std::unexpected(placeholders::stopped_error());
  if (auto done = checked(state.stores.conversation_people->delete_mentions(c.organisation_id, *mentions)); !done)
    return done;
  if (stopped()) return std::unexpected(placeholders::stopped_error());
  if (auto done = checked(state.stores.conversation_people->delete_conversation_people(c, *participants)); !done)
    return done;
  if (c.channel_id) {
    if (stopped()) return std::unexpected(placeholders::stopped_error());
    if (auto done = checked(state.stores.channels->unlink_conversation(c.organisation_id, *c.channel_id, c.id)); !done)
      return done;
  }
  if (stopped()) return std::unexpected(placeholders::stopped_error());
  if (auto done = checked(state.stores.conversation_ux->delete_conversation(c, std::span(&deleted, 1))); !done)
    return done;
  if (c.channel_id && state.stores.chat_mirror) {
    if (auto done = remove_placeholder_messages(state, c, stop); !done) return done;
    if (auto done = checked(state.stores.chat_mirror->delete_mirror_thread(c.organisation_id, c.id)); !done)
      return done;
  }
  return {};
}

}  // namespace

std::string agent_session_prefix(std::string_view organisation_id, std::string_view conversation_id) {
  std::string prefix = "agent-sessions/orgs/";
  prefix += organisation_id;
  prefix += '/';
  prefix += conversation_id;
  prefix += '/';
  return prefix;
}

Result<void> discard_agent_sessions(const AppState& state, const ConversationRecord& conversation) {
  if (!state.blobs) return {};
  if (!state.blobs->delete_prefix(agent_session_prefix(conversation.organisation_id, conversation.id)))
    return std::unexpected(AppError::make(500, "internal", "an internal error occurred"));
  return {};
}

Result<bool> purge_conversation(const AppState& state, const ConversationRecord& conversation,
                                std::optional<std::string_view> actor_user_id) {
  const std::string run_id = state.ids->next().to_string();
  auto held = acquire_conversation_lease(state, conversation, run_id, std::nullopt);
  if (!held) {
    if (held.error().status == 409) return false;
    return std::unexpected(std::move(held.error()));
  }
  const OutboxEvent deleted = deleted_event(state, conversation, actor_user_id);
  auto removed = placeholders::with_placeholder_lease(
      state, conversation.organisation_id, conversation.id,
      [&](std::stop_token stop) { return remove_records(state, conversation, deleted, stop); });
  if (!removed) {
    // Nothing may keep the conversation's turns out after a deletion that did not
    // happen; a message that queued meanwhile may start.
    auto released = turn::advance_conversation_queue(state, conversation.organisation_id, conversation.id, run_id,
                                                     std::nullopt);
    if (!released) return std::unexpected(std::move(released.error()));
    return std::unexpected(std::move(removed.error()));
  }
  if (auto discarded = discard_agent_sessions(state, conversation); !discarded)
    return std::unexpected(std::move(discarded.error()));
  return true;
}

}  // namespace rux::conversations
