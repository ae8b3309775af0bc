// The chat mirror and its placeholders in memory (chat_mirror_tables.hpp).
//
// The lease operations read the clock before they take the lock, so a lease's expiry
// never depends on how long a caller waited for it.
#include <algorithm>
#include <limits>
#include <utility>

#include "core/store/chat_mirror_store.hpp"
#include "core/store/memory/chat_mirror_tables.hpp"
#include "core/store/memory/memory_stores.hpp"

namespace rux::store::memory {

namespace {

using T = ChatMirrorTables;
template <std::size_t N, class V, std::size_t M>
using Prefix = typename KeyedTable<N, V>::template Prefix<M>;

class MemoryChatMirrorStore final : public MemoryBacked<ChatMirrorStore> {
 public:
  using MemoryBacked::MemoryBacked;

  StoreResult<void> put_mirror_message(const MirrorMessageRecord& record) override {
    return on_tables<T>([&](T& t) { t.mirror_messages.put({record.organisation_id, record.platform_message_key}, record); });
  }

  StoreResult<std::optional<MirrorMessageRecord>> get_mirror_message(std::string_view organisation_id,
                                                                     std::string_view key) override {
    return on_tables<T>([&](T& t) { return t.mirror_messages.find({organisation_id, key}); });
  }

  StoreResult<std::optional<MirrorMessageRecord>> find_mirror_message(std::string_view organisation_id,
                                                                      std::string_view conversation_id,
                                                                      std::string_view message_id) override {
    return on_tables<T>([&](T& t) {
      std::optional<MirrorMessageRecord> found;
      t.mirror_messages.for_each(Prefix<2, MirrorMessageRecord, 1>{organisation_id},
                                 [&](const auto&, const MirrorMessageRecord& m) {
        if (!found && m.conversation_id == conversation_id && m.message_id == message_id)
          found = m;
      });
      return found;
    });
  }

  StoreResult<MirrorUpdateOutcome> update_mirror_message(std::string_view organisation_id, std::string_view key,
                                                         Timestamp at, bool deleted) override {
    return on_tables<T>([&](T& t) {
      MirrorMessageRecord* m = t.mirror_messages.find_mutable({organisation_id, key});
      if (m == nullptr) return MirrorUpdateOutcome::NotFound;
      if (m->deleted) return MirrorUpdateOutcome::AlreadyDeleted;
      if (deleted) {
        m->deleted = true;
        m->platform_at = std::max(m->platform_at, at);
        return MirrorUpdateOutcome::Updated;
      }
      if (!(m->platform_at < at)) return MirrorUpdateOutcome::Stale;
      m->platform_at = at;
      return MirrorUpdateOutcome::Updated;
    });
  }

  StoreResult<void> put_mirror_thread(const MirrorThreadRecord& record) override {
    return on_tables<T>([&](T& t) { t.mirror_threads.put({record.organisation_id, record.conversation_id}, record); });
  }

  StoreResult<std::optional<MirrorThreadRecord>> get_mirror_thread(std::string_view organisation_id,
                                                                  std::string_view conversation_id) override {
    return on_tables<T>([&](T& t) { return t.mirror_threads.find({organisation_id, conversation_id}); });
  }

  StoreResult<void> delete_mirror_thread(std::string_view organisation_id, std::string_view conversation_id) override {
    return on_tables<T>([&](T& t) {
      if (auto thread = t.mirror_threads.find({organisation_id, conversation_id})) {
        t.mirror_threads.erase({organisation_id, conversation_id});
        t.prompts.erase_prefix(Prefix<3, T::Present, 2>{organisation_id, thread->thread_key});
      }
      t.mirror_messages.erase_prefix_if(Prefix<2, MirrorMessageRecord, 1>{organisation_id},
                                        [&](const auto&, const MirrorMessageRecord& m) {
                                          return m.conversation_id == conversation_id;
                                        });
      t.hidden.erase_prefix(Prefix<3, T::Present, 2>{organisation_id, conversation_id});
    });
  }

  StoreResult<void> put_chat_channel_member(const PlatformMemberRecord& record) override {
    return on_tables<T>([&](T& t) {
      t.channel_members.put({record.organisation_id, record.binding_id, record.platform_user_id}, record);
    });
  }

  StoreResult<void> remove_chat_channel_member(std::string_view organisation_id, std::string_view binding_id,
                                               std::string_view platform_user_id) override {
    return on_tables<T>([&](T& t) { t.channel_members.erase({organisation_id, binding_id, platform_user_id}); });
  }

  StoreResult<std::optional<PlatformMemberRecord>> get_chat_channel_member(std::string_view organisation_id,
                                                                          std::string_view binding_id,
                                                                          std::string_view platform_user_id) override {
    return on_tables<T>([&](T& t) { return t.channel_members.find({organisation_id, binding_id, platform_user_id}); });
  }

  StoreResult<std::vector<PlatformMemberRecord>> list_chat_channel_members(std::string_view organisation_id,
                                                                          std::string_view binding_id) override {
    return on_tables<T>([&](T& t) {
      return t.channel_members.list(Prefix<3, PlatformMemberRecord, 2>{organisation_id, binding_id});
    });
  }

  StoreResult<void> clear_chat_channel_members(std::string_view organisation_id, std::string_view binding_id) override {
    return on_tables<T>([&](T& t) {
      t.channel_members.erase_prefix(Prefix<3, PlatformMemberRecord, 2>{organisation_id, binding_id});
    });
  }

  StoreResult<void> hide_mirror_message(std::string_view organisation_id, std::string_view conversation_id,
                                        std::string_view platform_message_key, std::string_view) override {
    return on_tables<T>([&](T& t) { t.hidden.put({organisation_id, conversation_id, platform_message_key}, {}); });
  }

  StoreResult<std::uint32_t> count_hidden(std::string_view organisation_id, std::string_view conversation_id) override {
    return on_tables<T>([&](T& t) {
      std::size_t n = 0;
      t.hidden.for_each(Prefix<3, T::Present, 2>{organisation_id, conversation_id}, [&](const auto&, const auto&) { ++n; });
      return static_cast<std::uint32_t>(std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
    });
  }

  StoreResult<bool> record_prompt(std::string_view organisation_id, std::string_view thread_key,
                                  std::string_view platform_user_id) override {
    return on_tables<T>([&](T& t) {
      if (t.prompts.contains({organisation_id, thread_key, platform_user_id})) return false;
      t.prompts.put({organisation_id, thread_key, platform_user_id}, {});
      return true;
    });
  }

  StoreResult<void> put_placeholder(const PlaceholderRecord& record, std::span<const OutboxEvent> events) override {
    return mem().write(events, [&](MemoryState& state) -> StoreResult<void> {
      state.tables<T>().placeholders.put({record.organisation_id, record.id}, record);
      return {};
    });
  }

  StoreResult<std::optional<PlaceholderRecord>> get_placeholder(std::string_view organisation_id,
                                                                std::string_view placeholder_id) override {
    return on_tables<T>([&](T& t) { return t.placeholders.find({organisation_id, placeholder_id}); });
  }

  StoreResult<void> index_placeholder_message(std::string_view organisation_id, std::string_view placeholder_id,
                                              const ConversationMessageRef& message) override {
    const Timestamp now = mem().now();
    return on_tables<T>([&](T& t) {
      t.placeholder_messages.put({organisation_id, placeholder_id, message.conversation_id, message.message_id}, now);
    });
  }

  StoreResult<void> unindex_placeholder_message(std::string_view organisation_id, std::string_view placeholder_id,
                                                const ConversationMessageRef& message) override {
    return on_tables<T>([&](T& t) {
      t.placeholder_messages.erase({organisation_id, placeholder_id, message.conversation_id, message.message_id});
    });
  }

  StoreResult<PlaceholderErasure> start_placeholder_erasure(std::string_view organisation_id,
                                                            std::string_view placeholder_id,
                                                            const PlaceholderErasure& erasure) override {
    return on_tables<T>([&](T& t) {
      return t.placeholder_erasures.find_or_insert({organisation_id, placeholder_id}, [&] { return erasure; });
    });
  }

  StoreResult<void> unindex_and_erase(std::string_view organisation_id, std::string_view placeholder_id,
                                      const PlaceholderErasure& erasure,
                                      std::span<const ConversationMessageRef> messages) override {
    return on_tables<T>([&](T& t) {
      for (const ConversationMessageRef& m : messages)
        t.placeholder_messages.erase({organisation_id, placeholder_id, m.conversation_id, m.message_id});
      t.placeholder_erasures.put({organisation_id, placeholder_id}, erasure);
    });
  }

  StoreResult<std::optional<PlaceholderErasure>> get_placeholder_erasure(std::string_view organisation_id,
                                                                         std::string_view placeholder_id) override {
    return on_tables<T>([&](T& t) { return t.placeholder_erasures.find({organisation_id, placeholder_id}); });
  }

  StoreResult<void> clear_placeholder_erasures(std::string_view organisation_id, std::string_view placeholder_id,
                                               std::span<const OutboxEvent> events) override {
    return mem().write(events, [&](MemoryState& state) -> StoreResult<void> {
      state.tables<T>().placeholder_erasures.erase({organisation_id, placeholder_id});
      return {};
    });
  }

  StoreResult<std::vector<ConversationMessageRef>> list_placeholder_messages(std::string_view organisation_id,
                                                                            std::string_view placeholder_id) override {
    return on_tables<T>([&](T& t) {
      std::vector<ConversationMessageRef> out;
      t.placeholder_messages.for_each(Prefix<4, Timestamp, 2>{organisation_id, placeholder_id},
                                      [&](const auto& key, const Timestamp&) { out.push_back({key[2], key[3]}); });
      return out;
    });
  }

  StoreResult<std::optional<Timestamp>> placeholder_message_indexed_at(std::string_view organisation_id,
                                                                       std::string_view placeholder_id,
                                                                       const ConversationMessageRef& message) override {
    return on_tables<T>([&](T& t) {
      return t.placeholder_messages.find({organisation_id, placeholder_id, message.conversation_id, message.message_id});
    });
  }

  StoreResult<std::vector<PlaceholderMessageRef>> list_conversation_placeholders(
      std::string_view organisation_id, std::string_view conversation_id) override {
    return on_tables<T>([&](T& t) {
      // Keys run by placeholder, then conversation, then message: walking the
      // organisation's keys in order already sorts by placeholder, then message.
      std::vector<PlaceholderMessageRef> out;
      t.placeholder_messages.for_each(Prefix<4, Timestamp, 1>{organisation_id},
                                      [&](const auto& key, const Timestamp&) {
                                        if (key[2] == conversation_id) out.push_back({key[1], key[3]});
                                      });
      return out;
    });
  }

  StoreResult<void> delete_placeholder(std::string_view organisation_id, std::string_view placeholder_id,
                                       std::span<const OutboxEvent> events) override {
    return mem().write(events, [&](MemoryState& state) -> StoreResult<void> {
      state.tables<T>().placeholders.erase({organisation_id, placeholder_id});
      return {};
    });
  }

  StoreResult<bool> acquire_placeholder_lease(std::string_view organisation_id, std::string_view conversation_id,
                                              std::string_view holder, Duration ttl) override {
    const Timestamp now = mem().now();
    return on_tables<T>([&](T& t) {
      PlaceholderLease* lease = t.placeholder_leases.find_mutable({organisation_id, conversation_id});
      if (lease != nullptr && lease->holder != holder && now < lease->expires_at) return false;
      t.placeholder_leases.put({organisation_id, conversation_id},
                               PlaceholderLease{std::string(holder), expiry_after(now, ttl)});
      return true;
    });
  }

  StoreResult<bool> renew_placeholder_lease(std::string_view organisation_id, std::string_view conversation_id,
                                            std::string_view holder, Duration ttl) override {
    const Timestamp now = mem().now();
    return on_tables<T>([&](T& t) {
      PlaceholderLease* lease = t.placeholder_leases.find_mutable({organisation_id, conversation_id});
      if (lease == nullptr || lease->holder != holder || !(now < lease->expires_at)) return false;
      lease->expires_at = expiry_after(now, ttl);
      return true;
    });
  }

  StoreResult<void> release_placeholder_lease(std::string_view organisation_id, std::string_view conversation_id,
                                              std::string_view holder) override {
    return on_tables<T>([&](T& t) {
      if (const PlaceholderLease* lease = t.placeholder_leases.find_stored({organisation_id, conversation_id});
          lease && lease->holder == holder)
        t.placeholder_leases.erase({organisation_id, conversation_id});
    });
  }

  StoreResult<void> add_user_placeholder(std::string_view organisation_id, std::string_view user_id,
                                         std::string_view placeholder_id) override {
    return on_tables<T>([&](T& t) { t.placeholders_by_user.put({organisation_id, user_id, placeholder_id}, {}); });
  }

  StoreResult<std::vector<std::string>> list_user_placeholders(std::string_view organisation_id,
                                                               std::string_view user_id) override {
    return on_tables<T>([&](T& t) {
      std::vector<std::string> out;
      t.placeholders_by_user.for_each(Prefix<3, T::Present, 2>{organisation_id, user_id},
                                      [&](const auto& key, const auto&) { out.push_back(key[2]); });
      return out;
    });
  }

  StoreResult<void> remove_user_placeholder(std::string_view organisation_id, std::string_view user_id,
                                            std::string_view placeholder_id) override {
    return on_tables<T>([&](T& t) { t.placeholders_by_user.erase({organisation_id, user_id, placeholder_id}); });
  }
};

}  // namespace

std::shared_ptr<ChatMirrorStore> make_chat_mirror_store(std::shared_ptr<MemoryStore> store) {
  return std::make_shared<MemoryChatMirrorStore>(std::move(store));
}

}  // namespace rux::store::memory
