#include "core/domain/placeholders/erasure.hpp"

#include <algorithm>
#include <map>
#include <set>

#include <boost/json.hpp>

#include "base/json_writer.hpp"
#include "base/uuid.hpp"
#include "core/app_state.hpp"
#include "core/domain/conversations/access.hpp"
#include "core/domain/conversations/authors.hpp"
#include "core/domain/conversations/branch_walk.hpp"
#include "core/domain/conversations/branches.hpp"
#include "core/domain/conversations/lease.hpp"
#include "core/domain/conversations/message_changes.hpp"
#include "core/domain/conversations/purge.hpp"
#include "core/domain/placeholders/placeholder_lease.hpp"
#include "core/domain/placeholders/placeholders.hpp"
#include "core/events/build_event.hpp"
#include "core/events/record_events.hpp"
#include "core/store/chat_mirror_store.hpp"
#include "core/store/conversation_store.hpp"
#include "core/store/conversation_ux_store.hpp"
#include "core/store/store_error.hpp"
#include "proto/event_messages.hpp"
#include "records/chat_message.hpp"
#include "records/conversation_records.hpp"

namespace rux::placeholders {
namespace {

using store::ConversationMessageRef;

AppError mapped(store::StoreError error) { return store::store_error_to_app_error(std::move(error)); }

AppError message_arriving() {
  return AppError::make(503, "message_arriving",
                        "a message from this person is being stored as it's erased; try again shortly");
}

AppError conversation_busy() {
  return AppError::make(503, "conversation_busy", "a turn is running in a conversation being erased; try again shortly");
}

struct Erasing {
  std::string organisation_id;
  std::string placeholder_id;
  ActorRef pseudonymous;
  std::uint32_t erased = 0;
};

// One conversation's share of the erasure, under both of its leases. Answers how many
// messages it erased.
Result<std::uint32_t> erase_in_conversation(const AppState& state, Erasing& erasing, const std::string& conversation_id,
                                            const std::set<std::string>& indexed, std::stop_token stop) {
  store::ChatMirrorStore& mirror = *state.stores.chat_mirror;
  const std::string& org = erasing.organisation_id;
  const Timestamp now = state.clock->now();
  const auto stopped = [&]() -> Result<void> {
    if (stop.stop_requested()) return std::unexpected(placeholder_turn_lost_error());
    return {};
  };
  const auto unindex = [&](const std::string& message_id) -> Result<void> {
    if (auto s = stopped(); !s) return s;
    auto done = mirror.unindex_placeholder_message(org, erasing.placeholder_id,
                                                   ConversationMessageRef{conversation_id, message_id});
    if (!done) return std::unexpected(mapped(std::move(done.error())));
    return {};
  };
  auto stored = state.stores.conversations->get_conversation(org, conversation_id);
  if (!stored) return std::unexpected(mapped(std::move(stored.error())));
  std::set<std::string> erase_set;
  std::set<std::string> found;
  std::optional<conversations::BranchChanges> changes;
  if (*stored) {
    auto branches = rux::load_branches(state, org, conversation_id);
    if (!branches) return std::unexpected(std::move(branches.error()));
    const ActorRef placeholder{ActorKind::PlatformUser, erasing.placeholder_id};
    auto walked = conversations::walk_branch_messages(
        branches->messages, branches->forks, [&](StoredMessage& row) -> Result<bool> {
          if (!indexed.contains(row.id)) return false;
          found.insert(row.id);
          auto message = ChatMessage::deserialize(row.chat_json);
          if (!message) return std::unexpected(AppError::make(500, "internal", "an internal error occurred"));
          if (message->author != placeholder && message->author != erasing.pseudonymous) return false;
          erase_set.insert(row.id);
          conversations::empty_message_content(*message);
          message->author_name.reset();
          message->author = erasing.pseudonymous;
          if (!message->deleted_at) message->deleted_at = now;
          auto history = conversations::tombstone_in_history(row.api_json);
          if (!history) return std::unexpected(std::move(history.error()));
          row.chat_json = message->serialize();
          row.api_json = std::move(*history);
          return true;
        });
    if (!walked) return std::unexpected(std::move(walked.error()));
    changes = std::move(*walked);
  }

  // Entries of messages found nowhere: stale after 10 minutes, else still arriving.
  for (const std::string& message_id : indexed)
    if (!found.contains(message_id))
      if (auto dropped = drop_stale_entry(state, org, erasing.placeholder_id, conversation_id, message_id, stop); !dropped)
        return std::unexpected(std::move(dropped.error()));
  // A message now written by someone else was handed over: it is no longer the
  // placeholder's to erase, and its entry would otherwise keep the erasure from ending.
  for (const std::string& message_id : found)
    if (!erase_set.contains(message_id))
      if (auto done = unindex(message_id); !done) return std::unexpected(std::move(done.error()));

  if (erase_set.empty()) return 0;
  const ConversationRecord& conversation = **stored;
  if (auto s = stopped(); !s) return std::unexpected(std::move(s.error()));
  if (auto discarded = conversations::discard_agent_sessions(state, conversation); !discarded)
    return std::unexpected(std::move(discarded.error()));
  for (const std::string& message_id : erase_set)
    if (auto done = mark_mirror_copy_deleted(state, org, conversation_id, message_id, stop); !done)
      return std::unexpected(std::move(done.error()));

  store::ForkChanges write;
  if (changes) {
    write.written_messages = std::move(changes->messages);
    write.written_forks = std::move(changes->forks);
  }
  std::vector<OutboxEvent> deleted_events;
  const ConversationEventScope scope{
      conversation.id, conversation.organisation_id,
      conversation.workspace_id ? std::optional<std::string_view>(*conversation.workspace_id) : std::nullopt,
      conversation.channel_id ? std::optional<std::string_view>(*conversation.channel_id) : std::nullopt};
  for (const std::string& message_id : erase_set)
    deleted_events.push_back(message_deleted_event(events::EventStamper{state.clock, state.ids}, "", scope, message_id));
  if (auto s = stopped(); !s) return std::unexpected(std::move(s.error()));
  if (auto written = state.stores.conversation_ux->apply_fork_changes(org, conversation_id, write, deleted_events);
      !written)
    return std::unexpected(mapped(std::move(written.error())));
  if (auto refreshed = rux::refresh_reply_stats(state, conversation); !refreshed)
    return std::unexpected(std::move(refreshed.error()));

  std::vector<ConversationMessageRef> pairs;
  for (const std::string& message_id : erase_set) pairs.push_back(ConversationMessageRef{conversation_id, message_id});
  const auto count = static_cast<std::uint32_t>(pairs.size());
  const std::uint32_t total = erasing.erased > UINT32_MAX - count ? UINT32_MAX : erasing.erased + count;
  if (auto s = stopped(); !s) return std::unexpected(std::move(s.error()));
  if (auto done = mirror.unindex_and_erase(org, erasing.placeholder_id,
                                           store::PlaceholderErasure{erasing.pseudonymous.id, total}, pairs);
      !done)
    return std::unexpected(mapped(std::move(done.error())));
  erasing.erased = total;
  return count;
}

// The conversation's share under its own lease, kept fresh beside the work.
Result<std::uint32_t> erase_under_conversation_lease(const AppState& state, Erasing& erasing,
                                                     const std::string& conversation_id,
                                                     const std::set<std::string>& indexed, std::stop_token outer) {
  auto stored = state.stores.conversations->get_conversation(erasing.organisation_id, conversation_id);
  if (!stored) return std::unexpected(mapped(std::move(stored.error())));
  if (!*stored) return erase_in_conversation(state, erasing, conversation_id, indexed, outer);
  const ConversationRecord& conversation = **stored;
  const std::string run_id = state.ids->next().to_string();
  const auto acquired_before = state.sleeper->now();
  auto held = conversations::acquire_conversation_lease(state, conversation, run_id, std::nullopt);
  if (!held) {
    if (held.error().status == 409) return std::unexpected(conversation_busy());
    return std::unexpected(std::move(held.error()));
  }
  auto erased = conversations::hold_run_claim_for<std::uint32_t>(
      state, conversation, run_id, acquired_before, [&](std::stop_token inner) -> Result<std::uint32_t> {
        // Either lease lost stops the work before its next write.
        std::stop_source both;
        std::stop_callback a(outer, [&] { both.request_stop(); });
        std::stop_callback b(inner, [&] { both.request_stop(); });
        return erase_in_conversation(state, erasing, conversation_id, indexed, both.get_token());
      });
  auto released = conversations::release_conversation_lease(state, conversation, run_id);
  if (!erased) return erased;
  if (!released) return std::unexpected(std::move(released.error()));
  return erased;
}

Result<ErasureOutcome> erase_under_erasure_lease(const AppState& state, std::string_view organisation_id,
                                                 std::string_view placeholder_id, ChatPlatform platform,
                                                 std::string_view reason, std::stop_token erasure_stop) {
  store::ChatMirrorStore& mirror = *state.stores.chat_mirror;
  auto record = mirror.get_placeholder(organisation_id, placeholder_id);
  if (!record) return std::unexpected(mapped(std::move(record.error())));
  if (!*record) {
    auto has = placeholder_has_messages(state, organisation_id, placeholder_id);
    if (!has) return std::unexpected(std::move(has.error()));
    auto erasure = mirror.get_placeholder_erasure(organisation_id, placeholder_id);
    if (!erasure) return std::unexpected(mapped(std::move(erasure.error())));
    if (!*has && !*erasure) return ErasureOutcome::NothingToErase;
  }
  auto started = mirror.start_placeholder_erasure(
      organisation_id, placeholder_id, store::PlaceholderErasure{state.ids->next().to_string(), 0});
  if (!started) return std::unexpected(mapped(std::move(started.error())));
  Erasing erasing{std::string(organisation_id), std::string(placeholder_id),
                  ActorRef{ActorKind::PlatformUser, started->pseudonym}, started->erased};

  for (;;) {
    auto listed = mirror.list_placeholder_messages(organisation_id, placeholder_id);
    if (!listed) return std::unexpected(mapped(std::move(listed.error())));
    std::map<std::string, std::set<std::string>> by_conversation;
    for (const auto& ref : *listed) by_conversation[ref.conversation_id].insert(ref.message_id);
    std::uint32_t this_pass = 0;
    for (const auto& [conversation_id, indexed] : by_conversation) {
      std::uint32_t erased = 0;
      auto done = with_placeholder_lease(state, organisation_id, conversation_id, [&](std::stop_token stop) -> Result<void> {
        // Losing the erasure's own lease stops the work as surely as losing this one.
        std::stop_source either;
        std::stop_callback a(stop, [&] { either.request_stop(); });
        std::stop_callback b(erasure_stop, [&] { either.request_stop(); });
        auto n = erase_under_conversation_lease(state, erasing, conversation_id, indexed, either.get_token());
        if (!n) return std::unexpected(std::move(n.error()));
        erased = *n;
        return {};
      });
      if (!done) return std::unexpected(std::move(done.error()));
      this_pass += erased;
    }
    if (this_pass == 0) break;
  }

  record = mirror.get_placeholder(organisation_id, placeholder_id);
  if (!record) return std::unexpected(mapped(std::move(record.error())));
  auto left = placeholder_has_messages(state, organisation_id, placeholder_id);
  if (!left) return std::unexpected(std::move(left.error()));
  if (*left) return std::unexpected(message_arriving());
  if (erasure_stop.stop_requested()) return std::unexpected(placeholder_turn_lost_error());
  if (*record) {
    if (auto gone = mirror.delete_placeholder(organisation_id, placeholder_id, {}); !gone)
      return std::unexpected(mapped(std::move(gone.error())));
    auto arrived = placeholder_has_messages(state, organisation_id, placeholder_id);
    if (!arrived) return std::unexpected(std::move(arrived.error()));
    if (*arrived) {
      if (auto restored = mirror.put_placeholder(**record, {}); !restored)
        return std::unexpected(mapped(std::move(restored.error())));
      return std::unexpected(message_arriving());
    }
  }
  events::ChatPlaceholderErased payload;
  payload.placeholder_id = std::string(placeholder_id);
  payload.platform = std::string(enum_text(platform));
  payload.reason = std::string(reason);
  payload.messages = erasing.erased;
  const OutboxEvent event = build_event(events::EventStamper{state.clock, state.ids}, std::nullopt, organisation_id,
                                        std::nullopt, events::Payload::chat_placeholder_erased(std::move(payload)));
  if (auto cleared = mirror.clear_placeholder_erasures(organisation_id, placeholder_id, std::span(&event, 1)); !cleared)
    return std::unexpected(mapped(std::move(cleared.error())));
  return ErasureOutcome::Done;
}

}  // namespace

Result<ErasureOutcome> erase_placeholder_messages(const AppState& state, std::string_view organisation_id,
                                                  std::string_view placeholder_id, ChatPlatform platform,
                                                  std::string_view reason) {
  std::optional<Result<ErasureOutcome>> outcome;
  auto leased = with_placeholder_lease(state, organisation_id, erasure_lease_key(placeholder_id),
                                       [&](std::stop_token stop) -> Result<void> {
                                         outcome.emplace(erase_under_erasure_lease(state, organisation_id,
                                                                                   placeholder_id, platform, reason,
                                                                                   stop));
                                         if (!*outcome) return std::unexpected(outcome->error());
                                         return {};
                                       });
  if (!leased) return std::unexpected(std::move(leased.error()));
  return std::move(*outcome);
}

}  // namespace rux::placeholders
