// ChannelStore in memory (channel_tables.hpp). The name claims play the part of the
// database's unique name index: create_channel and update_channel claim a name key for
// a channel, and a claim is freed only by the channel that holds it, through the name of
// the channel as stored, so a caller's stale idea of the old name cannot free another
// channel's claim.
#include <algorithm>
#include <utility>

#include "core/store/channel_store.hpp"
#include "core/store/memory/channel_tables.hpp"
#include "core/store/memory/conversation_people_pages.hpp"
#include "core/store/memory/memory_stores.hpp"
#include "records/file_records.hpp"

namespace rux::store::memory {

namespace {

using T = ChannelTables;
template <std::size_t N, class V, std::size_t M>
using Prefix = typename KeyedTable<N, V>::template Prefix<M>;

// Frees the claim of `channel`'s name when it is the channel's own.
void free_claim(T& t, const ChannelRecord& channel) {
  const std::string key = name_key(channel.name);
  if (const std::string* holder = t.names.find_stored({channel.organisation_id, channel.workspace_id, key});
      holder && *holder == channel.id)
    t.names.erase({channel.organisation_id, channel.workspace_id, key});
}

// The member as the database gives it back: the level new_posts in its stored form.
ChannelMemberRecord normal_member(ChannelMemberRecord m) {
  if (m.notify == NotifyLevel::NewPosts) m.set_notify_level(NotifyLevel::NewPosts);
  return m;
}

class MemoryChannelStore final : public MemoryBacked<ChannelStore> {
 public:
  using MemoryBacked::MemoryBacked;

  StoreResult<CreateChannelOutcome> create_channel(const ChannelRecord& channel,
                                                   std::span<const ChannelMemberRecord> members,
                                                   std::span<const OutboxEvent> effects) override {
    const std::string key = name_key(channel.name);
    return mem().run([&](MemoryState& state) -> StoreResult<CreateChannelOutcome> {
      T& t = state.tables<T>();
      if (t.channels.contains({channel.organisation_id, channel.id})) return ChannelAlreadyExists{};
      if (const std::string* holder = t.names.find_stored({channel.organisation_id, channel.workspace_id, key}))
        return ChannelNameTaken{*holder};
      t.names.put({channel.organisation_id, channel.workspace_id, key}, channel.id);
      t.channels.put({channel.organisation_id, channel.id}, channel);
      for (const ChannelMemberRecord& m : members)
        t.members.put({channel.organisation_id, channel.id, m.user_id}, normal_member(m));
      MemoryStore::commit_effects(state, effects);
      return ChannelCreated{};
    });
  }

  StoreResult<std::optional<ChannelRecord>> get_channel(std::string_view organisation_id,
                                                        std::string_view channel_id) override {
    return on_tables<T>([&](T& t) { return t.channels.find({organisation_id, channel_id}); });
  }

  StoreResult<std::vector<ChannelRecord>> list_channels(std::string_view organisation_id,
                                                        std::string_view workspace_id) override {
    return on_tables<T>([&](T& t) {
      std::vector<ChannelRecord> out;
      t.channels.for_each(Prefix<2, ChannelRecord, 1>{organisation_id}, [&](const auto&, const ChannelRecord& c) {
        if (c.workspace_id == workspace_id) out.push_back(c);
      });
      return out;  // key order: by id
    });
  }

  StoreResult<std::optional<std::string>> update_channel(const ChannelRecord& channel,
                                                         std::span<const OutboxEvent> effects) override {
    const std::string key = name_key(channel.name);
    return mem().run([&](MemoryState& state) -> StoreResult<std::optional<std::string>> {
      T& t = state.tables<T>();
      if (const std::string* holder = t.names.find_stored({channel.organisation_id, channel.workspace_id, key});
          holder && *holder != channel.id)
        return std::optional<std::string>(*holder);
      if (const ChannelRecord* stored = t.channels.find_stored({channel.organisation_id, channel.id}))
        free_claim(t, *stored);
      t.names.put({channel.organisation_id, channel.workspace_id, key}, channel.id);
      t.channels.put({channel.organisation_id, channel.id}, channel);
      MemoryStore::commit_effects(state, effects);
      return std::optional<std::string>();
    });
  }

  StoreResult<void> delete_channel(const ChannelRecord& channel, std::span<const OutboxEvent> effects) override {
    return mem().write(effects, [&](MemoryState& state) -> StoreResult<void> {
      T& t = state.tables<T>();
      if (const ChannelRecord* stored = t.channels.find_stored({channel.organisation_id, channel.id})) {
        free_claim(t, *stored);
        t.channels.erase({channel.organisation_id, channel.id});
      }
      t.members.erase_prefix(Prefix<3, ChannelMemberRecord, 2>{channel.organisation_id, channel.id});
      t.threads.erase_prefix_if(Prefix<2, ChannelThreadEntry, 1>{channel.organisation_id},
                                [&](const auto&, const ChannelThreadEntry& e) { return e.channel_id == channel.id; });
      return {};
    });
  }

  StoreResult<std::vector<ChannelMemberRecord>> list_channel_members(std::string_view organisation_id,
                                                                     std::string_view channel_id) override {
    return on_tables<T>(
        [&](T& t) { return t.members.list(Prefix<3, ChannelMemberRecord, 2>{organisation_id, channel_id}); });
  }

  StoreResult<std::optional<ChannelMemberRecord>> get_channel_member(std::string_view organisation_id,
                                                                     std::string_view channel_id,
                                                                     std::string_view user_id) override {
    return on_tables<T>([&](T& t) { return t.members.find({organisation_id, channel_id, user_id}); });
  }

  StoreResult<void> put_channel_members(std::span<const ChannelMemberRecord> members,
                                        std::span<const OutboxEvent> effects) override {
    return mem().write(effects, [&](MemoryState& state) -> StoreResult<void> {
      T& t = state.tables<T>();
      for (const ChannelMemberRecord& m : members)
        t.members.put({m.organisation_id, m.channel_id, m.user_id}, normal_member(m));
      return {};
    });
  }

  StoreResult<void> remove_channel_member(const ChannelMemberRecord& m, std::span<const OutboxEvent> effects) override {
    return mem().write(effects, [&](MemoryState& state) -> StoreResult<void> {
      state.tables<T>().members.erase({m.organisation_id, m.channel_id, m.user_id});
      return {};
    });
  }

  StoreResult<std::vector<std::string>> list_user_channels(std::string_view organisation_id,
                                                           std::string_view workspace_id,
                                                           std::string_view user_id) override {
    return on_tables<T>([&](T& t) {
      std::vector<std::string> out;
      t.members.for_each(Prefix<3, ChannelMemberRecord, 1>{organisation_id},
                         [&](const auto& key, const ChannelMemberRecord& m) {
                           if (key[2] == user_id && m.workspace_id == workspace_id) out.push_back(key[1]);
                         });
      return out;  // key order: by channel id
    });
  }

  StoreResult<void> link_conversation(std::string_view organisation_id, std::string_view,
                                      std::string_view channel_id, std::string_view conversation_id,
                                      Timestamp last_message_at, Duration min_interval) override {
    const Timestamp at = floor_to_millis(last_message_at);
    return on_tables<T>([&](T& t) {
      ChannelThreadEntry* e = t.threads.find_mutable({organisation_id, conversation_id});
      if (e == nullptr || e->channel_id != channel_id) {
        t.threads.put({organisation_id, conversation_id}, {std::string(channel_id), at});
        return;
      }
      if (activity_due(e->last_message_at, at, min_interval)) e->last_message_at = at;
    });
  }

  StoreResult<void> unlink_conversation(std::string_view organisation_id, std::string_view,
                                        std::string_view conversation_id) override {
    return on_tables<T>([&](T& t) { t.threads.erase({organisation_id, conversation_id}); });
  }

  StoreResult<Page<ConversationActivity>> list_channel_conversations(std::string_view organisation_id,
                                                                     std::string_view channel_id,
                                                                     const PageRequest& page) override {
    auto items = on_tables<T>([&](T& t) {
      std::vector<ConversationActivity> found;
      t.threads.for_each(Prefix<2, ChannelThreadEntry, 1>{organisation_id},
                         [&](const auto& key, const ChannelThreadEntry& e) {
                           if (e.channel_id == channel_id) found.push_back({key[1], e.last_message_at});
                         });
      return found;
    });
    return activity_page_by_id(
        std::move(*items), page, [](const ConversationActivity& a) { return a.last_message_at; },
        [](const ConversationActivity& a) -> const std::string& { return a.conversation_id; });
  }
};

}  // namespace

std::shared_ptr<ChannelStore> make_channel_store(std::shared_ptr<MemoryStore> store) {
  return std::make_shared<MemoryChannelStore>(std::move(store));
}

}  // namespace rux::store::memory
