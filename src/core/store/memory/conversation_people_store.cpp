// ConversationPeopleStore in memory (conversation_people_tables.hpp), answering as the
// database does. Two choices keep the back ends alike where the tables could differ:
// a mention is one row per (person, conversation, message), so indexing it again
// replaces its time and deleting it ignores the time; and deleting a conversation's
// people takes its mentions and every author row of the conversation, not only those
// of the participants handed in.
//
// The one difference left: a touch that moves the space index keeps the space stored
// there, where the database files the conversation under the touch's space.
#include <algorithm>
#include <tuple>
#include <utility>

#include "core/store/memory/conversation_people_pages.hpp"
#include "core/store/memory/conversation_people_tables.hpp"
#include "core/store/memory/conversation_tables.hpp"
#include "core/store/memory/memory_stores.hpp"

namespace rux::store::memory {

namespace {

using T = ConversationPeopleTables;
template <std::size_t N, class V, std::size_t M>
using Prefix = typename KeyedTable<N, V>::template Prefix<M>;

// The participant as the database gives it back: the level new_posts in its stored
// form (mentions plus the new-posts flag), whichever way the record holds it.
ParticipantRecord normal_participant(ParticipantRecord p) {
  if (p.notify == NotifyLevel::NewPosts) p.set_notify_level(NotifyLevel::NewPosts);
  return p;
}

ConversationMemberEntry stored_entry(ConversationMemberEntry e) {
  e.last_message_at = floor_to_millis(e.last_message_at);
  return e;
}

class MemoryConversationPeopleStore final : public MemoryBacked<ConversationPeopleStore> {
 public:
  using MemoryBacked::MemoryBacked;

  // --- participants and member entries --------------------------------------------------

  StoreResult<std::vector<ParticipantRecord>> list_participants(std::string_view organisation_id,
                                                                std::string_view conversation_id) override {
    return on_tables<T>([&](T& t) {
      return t.participants.list(Prefix<3, ParticipantRecord, 2>{organisation_id, conversation_id});
    });
  }

  StoreResult<std::optional<ParticipantRecord>> get_participant(std::string_view organisation_id,
                                                                std::string_view conversation_id,
                                                                std::string_view key) override {
    return on_tables<T>([&](T& t) { return t.participants.find({organisation_id, conversation_id, key}); });
  }

  StoreResult<void> put_participants(std::span<const ParticipantRecord> participants,
                                     std::span<const OutboxEvent> effects) override {
    return mem().write(effects, [&](MemoryState& state) -> StoreResult<void> {
      T& t = state.tables<T>();
      for (const ParticipantRecord& p : participants)
        t.participants.put({p.organisation_id, p.conversation_id, participant_key(p)}, normal_participant(p));
      return {};
    });
  }

  StoreResult<std::vector<std::string>> insert_missing_participants(
      std::span<const ParticipantRecord> participants) override {
    return on_tables<T>([&](T& t) {
      std::vector<std::string> inserted;
      for (const ParticipantRecord& p : participants) {
        std::string key = participant_key(p);
        if (t.participants.contains({p.organisation_id, p.conversation_id, key})) continue;
        t.participants.put({p.organisation_id, p.conversation_id, key}, normal_participant(p));
        inserted.push_back(std::move(key));
      }
      return inserted;
    });
  }

  StoreResult<bool> set_participant_state(std::string_view organisation_id, std::string_view conversation_id,
                                          std::string_view key, ParticipantState state, Timestamp updated_at,
                                          std::span<const OutboxEvent> effects) override {
    return mem().write(effects, [&](MemoryState& s) -> StoreResult<bool> {
      ParticipantRecord* p = s.tables<T>().participants.find_mutable({organisation_id, conversation_id, key});
      if (p == nullptr) return false;
      p->state = state;
      p->updated_at = updated_at;
      return true;
    });
  }

  StoreResult<std::vector<UserParticipation>> list_user_participations(std::string_view organisation_id,
                                                                       std::string_view user_id) override {
    const std::string key = "user:" + std::string(user_id);
    auto out = on_tables<T>([&](T& t) {
      std::vector<UserParticipation> found;
      t.participants.for_each(Prefix<3, ParticipantRecord, 1>{organisation_id},
                              [&](const auto& k, const ParticipantRecord& p) {
                                if (k[2] == key) found.push_back({p.workspace_id, p.conversation_id, p.state});
                              });
      return found;
    });
    std::sort(out->begin(), out->end(), [](const UserParticipation& a, const UserParticipation& b) {
      return std::tie(a.workspace_id, a.conversation_id) < std::tie(b.workspace_id, b.conversation_id);
    });
    return out;
  }

  StoreResult<void> put_member_entry(const ConversationMemberEntry& e) override {
    return on_tables<T>([&](T& t) {
      t.member_entries.put({e.organisation_id, e.workspace_id, e.user_id, e.conversation_id}, stored_entry(e));
    });
  }

  StoreResult<std::optional<ConversationMemberEntry>> get_member_entry(std::string_view organisation_id,
                                                                       std::string_view workspace_id,
                                                                       std::string_view user_id,
                                                                       std::string_view conversation_id) override {
    return on_tables<T>(
        [&](T& t) { return t.member_entries.find({organisation_id, workspace_id, user_id, conversation_id}); });
  }

  StoreResult<Page<ConversationMemberEntry>> list_member_entries(std::string_view organisation_id,
                                                                 std::string_view workspace_id,
                                                                 std::string_view user_id,
                                                                 const PageRequest& page) override {
    auto entries = on_tables<T>([&](T& t) {
      return t.member_entries.list(
          Prefix<4, ConversationMemberEntry, 3>{organisation_id, workspace_id, user_id});
    });
    return activity_page_by_id(
        std::move(*entries), page, [](const ConversationMemberEntry& e) { return e.last_message_at; },
        [](const ConversationMemberEntry& e) -> const std::string& { return e.conversation_id; });
  }

  // --- activity, authors and mentions -------------------------------------------------------

  StoreResult<TouchOutcome> touch_conversation(const ConversationTouch& touch) override {
    const Timestamp at = floor_to_millis(touch.at);
    return on_tables<T>([&](T& t) {
      TouchOutcome outcome;
      for (const std::string& user_id : touch.user_ids) {
        ConversationMemberEntry* e =
            t.member_entries.find_mutable({touch.organisation_id, touch.workspace_id, user_id, touch.conversation_id});
        if (e != nullptr && activity_due(e->last_message_at, at, touch.min_interval)) {
          e->last_message_at = at;
          ++outcome.touched;
        } else {
          ++outcome.unchanged;
        }
      }
      if (touch.index_space) {
        SpaceIndexEntry* stored = t.space_index.find_mutable({touch.organisation_id, touch.conversation_id});
        if (stored == nullptr) {
          t.space_index.put({touch.organisation_id, touch.conversation_id}, {touch.workspace_id, at});
          ++outcome.touched;
        } else if (activity_due(stored->last_message_at, at, touch.min_interval)) {
          stored->last_message_at = at;  // the stored space stays
          ++outcome.touched;
        } else {
          ++outcome.unchanged;
        }
      }
      return outcome;
    });
  }

  StoreResult<void> put_space_conversation_index(std::string_view organisation_id, std::string_view workspace_id,
                                                 std::string_view conversation_id,
                                                 Timestamp last_message_at) override {
    return on_tables<T>([&](T& t) {
      t.space_index.put({organisation_id, conversation_id},
                        {std::string(workspace_id), floor_to_millis(last_message_at)});
    });
  }

  StoreResult<Page<ConversationActivity>> list_space_conversations_by_activity(std::string_view organisation_id,
                                                                               std::string_view workspace_id,
                                                                               const PageRequest& page) override {
    auto items = on_tables<T>([&](T& t) {
      std::vector<ConversationActivity> found;
      t.space_index.for_each(Prefix<2, SpaceIndexEntry, 1>{organisation_id},
                             [&](const auto& key, const SpaceIndexEntry& e) {
                               if (e.workspace_id == workspace_id) found.push_back({key[1], e.last_message_at});
                             });
      return found;
    });
    return activity_page_by_id(
        std::move(*items), page, [](const ConversationActivity& a) { return a.last_message_at; },
        [](const ConversationActivity& a) -> const std::string& { return a.conversation_id; });
  }

  StoreResult<void> index_message_author(const MessageAuthorIndex& index) override {
    return on_tables<T>([&](T& t) {
      const auto author_row = [&](const std::string& user_id) -> AuthoredMessage& {
        return t.authors.find_or_insert(
            {index.organisation_id, user_id, index.conversation_id, index.message_id},
            [&] { return AuthoredMessage{index.conversation_id, index.message_id, false, false, index.created_at}; });
      };
      if (index.author_user_id) author_row(*index.author_user_id).authored = true;
      if (index.acting_for_user_id) author_row(*index.acting_for_user_id).acted_for = true;
      for (const std::string& user_id : index.mentioned_user_ids)
        t.mentions.put({index.organisation_id, user_id, index.conversation_id, index.message_id},
                       floor_to_millis(index.created_at));
    });
  }

  StoreResult<std::vector<AuthoredMessage>> list_messages_by_author(std::string_view organisation_id,
                                                                    std::string_view user_id) override {
    return on_tables<T>(
        [&](T& t) { return t.authors.list(Prefix<4, AuthoredMessage, 2>{organisation_id, user_id}); });
  }

  StoreResult<Page<UserMention>> list_mentions(std::string_view organisation_id, std::string_view user_id,
                                               const PageRequest& page) override {
    auto items = on_tables<T>([&](T& t) {
      std::vector<UserMention> found;
      t.mentions.for_each(Prefix<4, Timestamp, 2>{organisation_id, user_id},
                          [&](const auto& key, const Timestamp& at) { found.push_back({at, key[2], key[3]}); });
      return found;
    });
    // Equal times order by (conversation, message) as a pair; the cursor's id is
    // `<conversation id>/<message id>`, and one without a '/' is no cursor.
    const auto pair_of = [](const UserMention& m) { return std::tie(m.conversation_id, m.message_id); };
    PageRequest request = page;
    if (request.cursor) {
      auto c = parse_activity_cursor(*request.cursor);
      if (!c || c->id.find('/') == std::string::npos) request.cursor.reset();
    }
    return activity_page(
        std::move(*items), request,
        [&](const UserMention& a, const UserMention& b) {
          if (a.mentioned_at != b.mentioned_at) return b.mentioned_at < a.mentioned_at;
          return pair_of(b) < pair_of(a);
        },
        [&](const UserMention& m, const ActivityCursor& c) {
          const std::size_t slash = c.id.find('/');
          const std::string_view conversation = std::string_view(c.id).substr(0, slash);
          const std::string_view message = std::string_view(c.id).substr(slash + 1);
          return m.mentioned_at < c.at ||
                 (m.mentioned_at == c.at &&
                  std::tuple<std::string_view, std::string_view>(m.conversation_id, m.message_id) <
                      std::tuple<std::string_view, std::string_view>(conversation, message));
        },
        [](const UserMention& m) {
          return format_activity_cursor(m.mentioned_at, m.conversation_id + "/" + m.message_id);
        });
  }

  StoreResult<void> erase_user_activity(std::string_view organisation_id, std::string_view user_id) override {
    return on_tables<T>([&](T& t) {
      t.authors.erase_prefix(Prefix<4, AuthoredMessage, 2>{organisation_id, user_id});
      t.mentions.erase_prefix(Prefix<4, Timestamp, 2>{organisation_id, user_id});
    });
  }

  StoreResult<void> delete_mentions(std::string_view organisation_id,
                                    std::span<const MentionEntry> mentions) override {
    return on_tables<T>([&](T& t) {
      for (const MentionEntry& m : mentions)
        t.mentions.erase({organisation_id, m.user_id, m.conversation_id, m.message_id});
    });
  }

  StoreResult<Page<ConversationRecord>> list_conversations_page(std::string_view organisation_id,
                                                                const PageRequest& page) override {
    return mem().run([&](MemoryState& state) -> StoreResult<Page<ConversationRecord>> {
      Page<ConversationRecord> out;
      if (page.limit == 0) return out;
      state.tables<ConversationTables>().conversations.for_each(
          Prefix<2, ConversationRecord, 1>{organisation_id}, [&](const auto& key, const ConversationRecord& c) {
            if (out.next_cursor || (page.cursor && key[1] <= *page.cursor)) return;
            if (out.items.size() == page.limit) {
              out.next_cursor = out.items.back().id;
              return;
            }
            out.items.push_back(c);
          });
      return out;
    });
  }

  StoreResult<bool> update_conversation_record(std::string_view organisation_id, std::string_view conversation_id,
                                               const ConversationRecordPatch& patch) override {
    return mem().run([&](MemoryState& state) -> StoreResult<bool> {
      ConversationRecord* c =
          state.tables<ConversationTables>().conversations.find_mutable({organisation_id, conversation_id});
      if (c == nullptr) return false;
      c->visibility = std::string(enum_text(patch.visibility));
      c->created_by = patch.created_by;
      c->status = patch.status;
      if (patch.last_message_at) c->last_message_at = patch.last_message_at;
      return true;
    });
  }

  StoreResult<bool> confirm_message_author(std::string_view organisation_id, std::string_view conversation_id,
                                           std::int64_t seq, std::string_view message_id,
                                           const MessageAuthor&) override {
    return mem().run([&](MemoryState& state) -> StoreResult<bool> {
      const auto* messages =
          state.tables<ConversationTables>().conversation_messages.find_stored({organisation_id, conversation_id});
      if (messages == nullptr) return false;
      auto it = std::find_if(messages->begin(), messages->end(), [&](const StoredMessage& m) { return m.seq == seq; });
      return it != messages->end() && it->id == message_id;
    });
  }

  StoreResult<void> remove_participant(const ConversationRecord& conversation, std::string_view user_id,
                                       std::span<const OutboxEvent> effects) override {
    const std::string key = "user:" + std::string(user_id);
    return mem().write(effects, [&](MemoryState& state) -> StoreResult<void> {
      T& t = state.tables<T>();
      t.participants.erase({conversation.organisation_id, conversation.id, key});
      t.member_entries.erase_prefix_if(Prefix<4, ConversationMemberEntry, 1>{conversation.organisation_id},
                                       [&](const auto& k, const auto&) {
                                         return k[2] == user_id && k[3] == conversation.id;
                                       });
      return {};
    });
  }

  StoreResult<void> delete_conversation_people(const ConversationRecord& conversation,
                                               std::span<const ParticipantRecord>) override {
    const std::string_view org = conversation.organisation_id;
    const std::string_view id = conversation.id;
    return on_tables<T>([&](T& t) {
      t.mentions.erase_prefix_if(Prefix<4, Timestamp, 1>{org}, [&](const auto& k, const auto&) { return k[2] == id; });
      t.authors.erase_prefix_if(Prefix<4, AuthoredMessage, 1>{org},
                                [&](const auto& k, const auto&) { return k[2] == id; });
      t.reactions.erase_prefix(Prefix<5, Timestamp, 2>{org, id});
      t.space_index.erase({org, id});
      t.member_entries.erase_prefix_if(Prefix<4, ConversationMemberEntry, 1>{org},
                                       [&](const auto& k, const auto&) { return k[3] == id; });
      t.participants.erase_prefix(Prefix<3, ParticipantRecord, 2>{org, id});
    });
  }

  // --- reactions and notifications ------------------------------------------------------------

  StoreResult<std::vector<MessageReaction>> list_reactions(std::string_view organisation_id,
                                                           std::string_view conversation_id) override {
    return on_tables<T>([&](T& t) {
      std::vector<MessageReaction> out;
      t.reactions.for_each(Prefix<5, Timestamp, 2>{organisation_id, conversation_id},
                           [&](const auto& k, const Timestamp& at) {
                             out.push_back(MessageReaction{k[0], k[1], k[2], k[3], k[4], at});
                           });
      return out;
    });
  }

  StoreResult<void> add_reaction(const MessageReaction& r, std::span<const OutboxEvent> effects) override {
    return mem().write(effects, [&](MemoryState& state) -> StoreResult<void> {
      state.tables<T>().reactions.put({r.organisation_id, r.conversation_id, r.message_id, r.participant_key, r.emoji},
                                      r.reacted_at);
      return {};
    });
  }

  StoreResult<void> remove_reaction(const MessageReaction& r, std::span<const OutboxEvent> effects) override {
    return mem().write(effects, [&](MemoryState& state) -> StoreResult<void> {
      state.tables<T>().reactions.erase({r.organisation_id, r.conversation_id, r.message_id, r.participant_key, r.emoji});
      return {};
    });
  }

  StoreResult<void> put_notification(const NotificationRecord& n, std::span<const OutboxEvent> effects) override {
    return mem().write(effects, [&](MemoryState& state) -> StoreResult<void> {
      state.tables<T>().notifications.put({n.organisation_id, n.user_id, n.id}, n);
      return {};
    });
  }

  StoreResult<std::optional<NotificationRecord>> get_notification(std::string_view organisation_id,
                                                                  std::string_view user_id,
                                                                  std::string_view id) override {
    const Timestamp now = mem().now();
    return on_tables<T>([&](T& t) -> std::optional<NotificationRecord> {
      const NotificationRecord* n = t.notifications.find_stored({organisation_id, user_id, id});
      if (n == nullptr || !(now < n->expires_at)) return std::nullopt;
      return *n;
    });
  }

  StoreResult<Page<NotificationRecord>> list_notifications(std::string_view organisation_id,
                                                           std::string_view user_id, const PageRequest& page) override {
    const Timestamp now = mem().now();
    return on_tables<T>([&](T& t) {
      Page<NotificationRecord> out;
      if (page.limit == 0) return out;
      std::vector<NotificationRecord> live;
      t.notifications.for_each(Prefix<3, NotificationRecord, 2>{organisation_id, user_id},
                               [&](const auto&, const NotificationRecord& n) {
                                 if (now < n.expires_at && (!page.cursor || n.id < *page.cursor)) live.push_back(n);
                               });
      for (auto it = live.rbegin(); it != live.rend(); ++it) {
        if (out.items.size() == page.limit) {
          out.next_cursor = out.items.back().id;
          break;
        }
        out.items.push_back(std::move(*it));
      }
      return out;
    });
  }

  StoreResult<void> delete_user_notifications(std::string_view organisation_id, std::string_view user_id) override {
    return on_tables<T>(
        [&](T& t) { t.notifications.erase_prefix(Prefix<3, NotificationRecord, 2>{organisation_id, user_id}); });
  }

  // --- profiles and space settings --------------------------------------------------------------

  StoreResult<std::optional<UserProfileRecord>> get_user_profile(std::string_view organisation_id,
                                                                 std::string_view user_id) override {
    return on_tables<T>([&](T& t) { return t.user_profiles.find({organisation_id, user_id}); });
  }

  StoreResult<void> put_user_profile(const UserProfileRecord& p, std::span<const OutboxEvent> effects) override {
    return mem().write(effects, [&](MemoryState& state) -> StoreResult<void> {
      state.tables<T>().user_profiles.put({p.organisation_id, p.user_id}, p);
      return {};
    });
  }

  StoreResult<void> delete_user_profile(std::string_view organisation_id, std::string_view user_id) override {
    return on_tables<T>([&](T& t) { t.user_profiles.erase({organisation_id, user_id}); });
  }

  StoreResult<std::optional<AgentProfileRecord>> get_agent_profile(std::string_view organisation_id,
                                                                   std::string_view workspace_id,
                                                                   std::string_view agent_id) override {
    return on_tables<T>([&](T& t) { return t.agent_profiles.find({organisation_id, workspace_id, agent_id}); });
  }

  StoreResult<void> put_agent_profile(const AgentProfileRecord& p, std::span<const OutboxEvent> effects) override {
    return mem().write(effects, [&](MemoryState& state) -> StoreResult<void> {
      state.tables<T>().agent_profiles.put({p.organisation_id, p.workspace_id, p.agent_id}, p);
      return {};
    });
  }

  StoreResult<std::optional<WorkspaceConversationSettingsRecord>> get_space_conversation_settings(
      std::string_view organisation_id, std::string_view workspace_id) override {
    return on_tables<T>([&](T& t) { return t.space_settings.find({organisation_id, workspace_id}); });
  }

  StoreResult<void> delete_space_people_settings(std::string_view organisation_id,
                                                 std::string_view workspace_id) override {
    return on_tables<T>([&](T& t) {
      t.agent_profiles.erase_prefix(Prefix<3, AgentProfileRecord, 2>{organisation_id, workspace_id});
      t.space_settings.erase({organisation_id, workspace_id});
    });
  }

  StoreResult<void> put_space_conversation_settings(const WorkspaceConversationSettingsRecord& s,
                                                    std::span<const OutboxEvent> effects) override {
    return mem().write(effects, [&](MemoryState& state) -> StoreResult<void> {
      state.tables<T>().space_settings.put({s.organisation_id, s.workspace_id}, s);
      return {};
    });
  }
};

}  // namespace

std::shared_ptr<ConversationPeopleStore> make_conversation_people_store(std::shared_ptr<MemoryStore> store) {
  return std::make_shared<MemoryConversationPeopleStore>(std::move(store));
}

}  // namespace rux::store::memory
