// ConversationPeopleStore: everything about the people of conversations. Who takes part
// in a conversation and in which state (participants, keyed `user:<id>` / `agent:<id>`),
// each person's per-space list entries of their conversations, the activity, author and
// mention indexes that posting feeds, reactions, notifications (hidden once expired),
// profiles and each space's conversation settings.
//
// The 38 operations are declared in their fixed slot order (0 to 37); every back end
// keeps it. `get_user_profiles` (slot 30) is provided here over `get_user_profile`.
//
// Activity-ordered lists page newest first with the cursor of activity_cursor.hpp. Their
// times are kept in whole milliseconds (written times are floored), so a page continues
// exactly after the last row of the page before. A `limit` of 0 answers an empty page
// without a cursor. Writes that take effects (outbox events) commit them with their rows
// or not at all; none of the operations answers a Conflict.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/record_codec.hpp"
#include "base/time.hpp"
#include "core/store/duration.hpp"
#include "core/store/page.hpp"
#include "core/store/store_error.hpp"
#include "proto/outbox_event.hpp"
#include "records/actor_ref.hpp"
#include "records/conversation_records.hpp"
#include "records/people_records.hpp"
#include "records/profile_records.hpp"

namespace rux::store {

// The rows of the index tables, under the names the interface speaks of.
using ConversationMemberEntry = MemberEntry;
using MessageReaction = ReactionRow;
using UserMention = MentionRow;
using AuthoredMessage = AuthoredMessageRow;
using ConversationActivity = ConversationActivityRow;

// One conversation a person takes part in, in any state.
struct UserParticipation {
  std::string workspace_id;
  std::string conversation_id;
  ParticipantState state = ParticipantState::Active;
  friend bool operator==(const UserParticipation&, const UserParticipation&) = default;
};

// Moves a conversation's activity forward for some members and, with `index_space`, in
// its space's index; only where the stored time is older than `at` by `min_interval` or
// more. Nothing is created for a member without an entry.
struct ConversationTouch {
  std::string organisation_id;
  std::string workspace_id;
  std::string conversation_id;
  std::vector<std::string> user_ids;
  Duration min_interval;
  Timestamp at;
  bool index_space = false;
};

struct TouchOutcome {
  std::uint64_t touched = 0;
  std::uint64_t unchanged = 0;  // left as they were, or missing
  friend bool operator==(const TouchOutcome&, const TouchOutcome&) = default;
};

// A posted message as the author and mention indexes take it.
struct MessageAuthorIndex {
  std::string organisation_id;
  std::string conversation_id;
  std::string message_id;
  std::vector<std::string> mentioned_user_ids;
  std::optional<std::string> author_user_id;
  std::optional<std::string> acting_for_user_id;
  Timestamp created_at;
};

struct MentionEntry {
  std::string user_id;
  std::string conversation_id;
  std::string message_id;
  Timestamp mentioned_at;  // not used to find the row
};

enum class ConversationVisibility { Private, Workspace, Channel };
RUX_ENUM_SPELLINGS(ConversationVisibility, "private", "workspace", "channel")

// What update_conversation_record sets on a stored conversation.
struct ConversationRecordPatch {
  ActorRef created_by;
  std::optional<Timestamp> last_message_at;  // none: keep the stored one
  ConversationVisibility visibility = ConversationVisibility::Private;
  std::optional<ConversationStatus> status;  // none: clear it
};

struct MessageAuthor {
  ActorRef author;
  std::optional<ActorRef> acting_for;
};

class ConversationPeopleStore {
 public:
  virtual ~ConversationPeopleStore() = default;

  // --- participants and member entries --------------------------------------------------

  // 0. Every participant in every state, ordered by participant key (agents first).
  [[nodiscard]] virtual StoreResult<std::vector<ParticipantRecord>> list_participants(
      std::string_view organisation_id, std::string_view conversation_id) = 0;
  // 1.
  [[nodiscard]] virtual StoreResult<std::optional<ParticipantRecord>> get_participant(
      std::string_view organisation_id, std::string_view conversation_id, std::string_view participant_key) = 0;
  // 2. Writes each record whole (a later one of the same key wins), then the effects,
  // also for an empty list.
  [[nodiscard]] virtual StoreResult<void> put_participants(std::span<const ParticipantRecord> participants,
                                                           std::span<const OutboxEvent> effects) = 0;
  // 3. Writes the records whose key has no row yet and answers their keys in input
  // order, each once; a stored participant, in any state, stays as it is.
  [[nodiscard]] virtual StoreResult<std::vector<std::string>> insert_missing_participants(
      std::span<const ParticipantRecord> participants) = 0;
  // 4. Sets `state` and `updated_at` of a stored participant and commits the effects;
  // false, with nothing written and no effects, when there is none.
  [[nodiscard]] virtual StoreResult<bool> set_participant_state(std::string_view organisation_id,
                                                               std::string_view conversation_id,
                                                               std::string_view participant_key,
                                                               ParticipantState state, Timestamp updated_at,
                                                               std::span<const OutboxEvent> effects) = 0;
  // 5. The person's participations, by space, then conversation (bytes). No agents.
  [[nodiscard]] virtual StoreResult<std::vector<UserParticipation>> list_user_participations(
      std::string_view organisation_id, std::string_view user_id) = 0;
  // 6.
  [[nodiscard]] virtual StoreResult<void> put_member_entry(const ConversationMemberEntry& entry) = 0;
  // 7.
  [[nodiscard]] virtual StoreResult<std::optional<ConversationMemberEntry>> get_member_entry(
      std::string_view organisation_id, std::string_view workspace_id, std::string_view user_id,
      std::string_view conversation_id) = 0;
  // 8. Newest activity first, then conversation id descending.
  [[nodiscard]] virtual StoreResult<Page<ConversationMemberEntry>> list_member_entries(
      std::string_view organisation_id, std::string_view workspace_id, std::string_view user_id,
      const PageRequest& page) = 0;

  // --- activity, authors and mentions -------------------------------------------------------

  // 9.
  [[nodiscard]] virtual StoreResult<TouchOutcome> touch_conversation(const ConversationTouch& touch) = 0;
  // 10. Unconditional: the time may move back, and the conversation moves to the space.
  [[nodiscard]] virtual StoreResult<void> put_space_conversation_index(std::string_view organisation_id,
                                                                       std::string_view workspace_id,
                                                                       std::string_view conversation_id,
                                                                       Timestamp last_message_at) = 0;
  // 11. Newest activity first, then conversation id descending.
  [[nodiscard]] virtual StoreResult<Page<ConversationActivity>> list_space_conversations_by_activity(
      std::string_view organisation_id, std::string_view workspace_id, const PageRequest& page) = 0;
  // 12. Flags only ever rise; a stored author row keeps its first time.
  [[nodiscard]] virtual StoreResult<void> index_message_author(const MessageAuthorIndex& index) = 0;
  // 13. By conversation id, then message id.
  [[nodiscard]] virtual StoreResult<std::vector<AuthoredMessage>> list_messages_by_author(
      std::string_view organisation_id, std::string_view user_id) = 0;
  // 14. Newest first, then (conversation id, message id) descending; the cursor's id is
  // `<conversation id>/<message id>`.
  [[nodiscard]] virtual StoreResult<Page<UserMention>> list_mentions(std::string_view organisation_id,
                                                                      std::string_view user_id,
                                                                      const PageRequest& page) = 0;
  // 15. The person's author and mention rows; notifications and entries stay.
  [[nodiscard]] virtual StoreResult<void> erase_user_activity(std::string_view organisation_id,
                                                              std::string_view user_id) = 0;
  // 16.
  [[nodiscard]] virtual StoreResult<void> delete_mentions(std::string_view organisation_id,
                                                          std::span<const MentionEntry> mentions) = 0;
  // 17. Every conversation of the organisation by id; the cursor is the last id.
  [[nodiscard]] virtual StoreResult<Page<ConversationRecord>> list_conversations_page(
      std::string_view organisation_id, const PageRequest& page) = 0;
  // 18. false when there is no such conversation. No stale-write check.
  [[nodiscard]] virtual StoreResult<bool> update_conversation_record(std::string_view organisation_id,
                                                                     std::string_view conversation_id,
                                                                     const ConversationRecordPatch& patch) = 0;
  // 19. Whether the conversation's message at `seq` has this id.
  [[nodiscard]] virtual StoreResult<bool> confirm_message_author(std::string_view organisation_id,
                                                                 std::string_view conversation_id, std::int64_t seq,
                                                                 std::string_view message_id,
                                                                 const MessageAuthor& author) = 0;
  // 20. The person's participant row and their member entries of the conversation in
  // every space; the effects are committed even when nothing matched.
  [[nodiscard]] virtual StoreResult<void> remove_participant(const ConversationRecord& conversation,
                                                             std::string_view user_id,
                                                             std::span<const OutboxEvent> effects) = 0;
  // 21. Every people row of the conversation: mentions, author rows, reactions, the space
  // index, member entries and participants. The conversation row and its messages stay:
  // a conversation delete runs this before removing them, so a retry after a failure
  // still finds the conversation and finishes.
  [[nodiscard]] virtual StoreResult<void> delete_conversation_people(
      const ConversationRecord& conversation, std::span<const ParticipantRecord> participants) = 0;

  // --- reactions and notifications ------------------------------------------------------------

  // 22. By message id, participant key, emoji.
  [[nodiscard]] virtual StoreResult<std::vector<MessageReaction>> list_reactions(
      std::string_view organisation_id, std::string_view conversation_id) = 0;
  // 23. Adding a stored reaction again only moves its time.
  [[nodiscard]] virtual StoreResult<void> add_reaction(const MessageReaction& reaction,
                                                       std::span<const OutboxEvent> effects) = 0;
  // 24. Its `reacted_at` is not used; the effects commit even when nothing matched.
  [[nodiscard]] virtual StoreResult<void> remove_reaction(const MessageReaction& reaction,
                                                          std::span<const OutboxEvent> effects) = 0;
  // 25.
  [[nodiscard]] virtual StoreResult<void> put_notification(const NotificationRecord& notification,
                                                           std::span<const OutboxEvent> effects) = 0;
  // 26. None when missing or when its `expires_at` is not after now.
  [[nodiscard]] virtual StoreResult<std::optional<NotificationRecord>> get_notification(
      std::string_view organisation_id, std::string_view user_id, std::string_view id) = 0;
  // 27. Unexpired notifications, id descending; the cursor is the last id.
  [[nodiscard]] virtual StoreResult<Page<NotificationRecord>> list_notifications(std::string_view organisation_id,
                                                                                 std::string_view user_id,
                                                                                 const PageRequest& page) = 0;
  // 28. Expired and unexpired alike.
  [[nodiscard]] virtual StoreResult<void> delete_user_notifications(std::string_view organisation_id,
                                                                    std::string_view user_id) = 0;

  // --- profiles and space settings --------------------------------------------------------------

  // 29. None means never written (not a default record).
  [[nodiscard]] virtual StoreResult<std::optional<UserProfileRecord>> get_user_profile(
      std::string_view organisation_id, std::string_view user_id) = 0;
  // 30. The profiles of the ids that have one, in the order of the ids (an id given twice
  // gives its profile twice); the first failure fails the whole call. Each id is its own
  // read: the profiles need not come from one moment.
  [[nodiscard]] StoreResult<std::vector<UserProfileRecord>> get_user_profiles(
      std::string_view organisation_id, std::span<const std::string> user_ids);
  // 31.
  [[nodiscard]] virtual StoreResult<void> put_user_profile(const UserProfileRecord& profile,
                                                           std::span<const OutboxEvent> effects) = 0;
  // 32.
  [[nodiscard]] virtual StoreResult<void> delete_user_profile(std::string_view organisation_id,
                                                              std::string_view user_id) = 0;
  // 33.
  [[nodiscard]] virtual StoreResult<std::optional<AgentProfileRecord>> get_agent_profile(
      std::string_view organisation_id, std::string_view workspace_id, std::string_view agent_id) = 0;
  // 34.
  [[nodiscard]] virtual StoreResult<void> put_agent_profile(const AgentProfileRecord& profile,
                                                            std::span<const OutboxEvent> effects) = 0;
  // 35.
  [[nodiscard]] virtual StoreResult<std::optional<WorkspaceConversationSettingsRecord>>
  get_space_conversation_settings(std::string_view organisation_id, std::string_view workspace_id) = 0;
  // 36. The space's agent profiles and its settings, together or not at all.
  [[nodiscard]] virtual StoreResult<void> delete_space_people_settings(std::string_view organisation_id,
                                                                       std::string_view workspace_id) = 0;
  // 37.
  [[nodiscard]] virtual StoreResult<void> put_space_conversation_settings(
      const WorkspaceConversationSettingsRecord& settings, std::span<const OutboxEvent> effects) = 0;
};

inline StoreResult<std::vector<UserProfileRecord>> ConversationPeopleStore::get_user_profiles(
    std::string_view organisation_id, std::span<const std::string> user_ids) {
  std::vector<UserProfileRecord> out;
  for (const std::string& user_id : user_ids) {
    auto profile = get_user_profile(organisation_id, user_id);
    if (!profile) return std::unexpected(std::move(profile.error()));
    if (*profile) out.push_back(std::move(**profile));
  }
  return out;
}

}  // namespace rux::store
