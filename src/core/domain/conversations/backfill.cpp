#include "core/domain/conversations/backfill.hpp"

#include <chrono>
#include <map>

#include "base/record_codec_impl.hpp"
#include "base/sleeper.hpp"
#include "core/app_state.hpp"
#include "core/domain/conversations/mentions.hpp"
#include "core/domain/conversations/participants.hpp"
#include "core/domain/release_gate/release_gate.hpp"
#include "core/store/conversation_people_store.hpp"
#include "core/store/conversation_store.hpp"
#include "core/store/cursor_store.hpp"
#include "core/store/organisation_store.hpp"
#include "core/store/service_identity_store.hpp"
#include "core/store/store_error.hpp"

RUX_RECORD_CODEC(rux::conversations::BackfillState)

namespace rux::conversations {
namespace {

constexpr std::chrono::seconds kRoundLength{60};

template <typename T>
Result<T> failed(store::StoreError e) {
  return std::unexpected(store::store_error_to_app_error(std::move(e)));
}

std::optional<std::string> user_of(const std::optional<ActorRef>& actor) {
  if (actor && actor->type == ActorKind::User) return actor->id;
  return std::nullopt;
}

// Whether a principal id names a service identity, asked once per round.
using IdentityCache = std::map<std::pair<std::string, std::string>, bool>;

Result<bool> is_service_identity(const AppState& state, IdentityCache& cache, const std::string& organisation_id,
                                 const std::string& id) {
  const auto key = std::make_pair(organisation_id, id);
  if (auto hit = cache.find(key); hit != cache.end()) return hit->second;
  bool found = false;
  if (state.stores.service_identities) {
    auto identity = state.stores.service_identities->get_service_identity(organisation_id, id);
    if (!identity) return failed<bool>(std::move(identity.error()));
    found = identity->has_value();
  }
  cache.emplace(key, found);
  return found;
}

Result<void> backfill_conversation(const AppState& state, IdentityCache& cache, ConversationRecord conversation) {
  auto& people_store = *state.stores.conversation_people;
  ActorRef creator = conversation.created_by.value_or(ActorRef{ActorKind::User, conversation.user_id});
  if (!conversation.created_by) {
    auto identity = is_service_identity(state, cache, conversation.organisation_id, conversation.user_id);
    if (!identity) return std::unexpected(std::move(identity.error()));
    if (*identity) creator.type = ActorKind::ServiceIdentity;
  }
  const VisibilityClass visibility = visibility_class(conversation.visibility);

  auto rows = state.stores.conversations->list_messages(conversation.organisation_id, conversation.id);
  if (!rows) return failed<void>(std::move(rows.error()));
  std::optional<Timestamp> latest = conversation.last_message_at;
  for (const auto& row : *rows) {
    auto message = ChatMessage::deserialize(row.chat_json);
    if (!message) continue;  // an unreadable body counts for nobody
    if (!latest || *latest < message->created_at) latest = message->created_at;
    const store::MessageAuthorIndex index{.organisation_id = conversation.organisation_id,
                                          .conversation_id = conversation.id,
                                          .message_id = message->id,
                                          .mentioned_user_ids = message_mentions(*message),
                                          .author_user_id = user_of(message->author),
                                          .acting_for_user_id = user_of(message->acting_for),
                                          .created_at = message->created_at};
    if (auto w = people_store.index_message_author(index); !w) return failed<void>(std::move(w.error()));
  }

  store::ConversationRecordPatch patch{
      .created_by = creator,
      .last_message_at = latest,
      .visibility = visibility == VisibilityClass::Shared    ? store::ConversationVisibility::Workspace
                    : visibility == VisibilityClass::Channel ? store::ConversationVisibility::Channel
                                                             : store::ConversationVisibility::Private,
      .status = conversation.status.value_or(ConversationStatus::Open)};
  auto updated = people_store.update_conversation_record(conversation.organisation_id, conversation.id, patch);
  if (!updated) return failed<void>(std::move(updated.error()));
  conversation.created_by = creator;
  conversation.last_message_at = latest;
  conversation.visibility = std::string(visibility_text(visibility));
  conversation.status = patch.status;
  return save_participants(state, conversation);
}

}  // namespace

Result<BackfillState> load_backfill_state(const AppState& state) {
  auto text = state.stores.cursors->get_cursor(kBackfillCursor);
  if (!text) return failed<BackfillState>(std::move(text.error()));
  if (!*text) return BackfillState{};
  auto read = read_record<BackfillState>(**text);
  if (!read) return std::unexpected(AppError::internal());
  return std::move(*read);
}

Result<void> save_backfill_state(const AppState& state, const BackfillState& backfill) {
  if (auto w = state.stores.cursors->set_cursor(kBackfillCursor, write_record(backfill)); !w)
    return failed<void>(std::move(w.error()));
  return {};
}

Result<BackfillRound> backfill_round(const AppState& state) {
  const auto deadline = state.sleeper->now() + kRoundLength;
  auto loaded = load_backfill_state(state);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  BackfillState s = std::move(*loaded);
  BackfillRound round;

  if (s.completed_passes > 0 && !s.catching_up) {
    if (s.caught_up) return BackfillRound{.processed = 0, .pass_finished = false, .nothing_to_do = true};
    // The catch-up pass waits until conversations with people are released.
    auto open = release_gate_status(state);
    if (!open) return std::unexpected(std::move(open.error()));
    if (!*open) return BackfillRound{.processed = 0, .pass_finished = false, .nothing_to_do = true};
    s.catching_up = true;
    if (auto saved = save_backfill_state(state, s); !saved) return std::unexpected(std::move(saved.error()));
  }

  IdentityCache cache;
  while (state.sleeper->now() < deadline) {
    if (!s.organisation) {
      auto page = state.stores.organisations->list_organisations(store::PageRequest{s.slug_after, 1});
      if (!page) return failed<BackfillRound>(std::move(page.error()));
      if (page->items.empty()) {
        s.completed_passes += 1;
        s.caught_up = s.caught_up || s.catching_up;
        s.catching_up = false;
        s.slug_after.reset();
        s.organisation.reset();
        s.conversation_after.reset();
        if (auto saved = save_backfill_state(state, s); !saved) return std::unexpected(std::move(saved.error()));
        round.pass_finished = true;
        return round;
      }
      s.organisation = std::vector<std::string>{page->items.front().id, page->items.front().slug};
      s.conversation_after.reset();
    }
    const std::string organisation_id = s.organisation->at(0);
    auto page = state.stores.conversation_people->list_conversations_page(
        organisation_id, store::PageRequest{s.conversation_after, kBackfillPageSize});
    if (!page) return failed<BackfillRound>(std::move(page.error()));
    for (auto& conversation : page->items) {
      if (auto done = backfill_conversation(state, cache, conversation); !done)
        return std::unexpected(std::move(done.error()));
      ++round.processed;
    }
    if (page->next_cursor && !page->items.empty()) {
      s.conversation_after = page->items.back().id;
    } else {
      s.slug_after = s.organisation->size() > 1 ? s.organisation->at(1) : std::string();
      s.organisation.reset();
      s.conversation_after.reset();
    }
    if (auto saved = save_backfill_state(state, s); !saved) return std::unexpected(std::move(saved.error()));
  }
  return round;
}

Result<std::uint64_t> backfill_participants(const AppState& state) {
  std::uint64_t processed = 0;
  for (;;) {
    auto round = backfill_round(state);
    if (!round) return std::unexpected(std::move(round.error()));
    processed += round->processed;
    if (round->pass_finished || round->nothing_to_do) return processed;
  }
}

}  // namespace rux::conversations
