// Chat installations, links, bindings and their side tables in memory (chat_tables.hpp).
//
// The three families run one set of helpers over their own records and claims tables.
// update_installation runs the caller's edit outside the store's lock, on a copy, and
// stores the result only while the stored record is still the copy it started from
// (otherwise it edits the fresh record again): an edit can neither deadlock the store
// by calling it nor hold every other caller up while it runs.
#include <utility>

#include "core/store/chat_store.hpp"
#include "core/store/memory/chat_tables.hpp"
#include "core/store/memory/memory_stores.hpp"

namespace rux::store::memory {

namespace {

using T = ChatTables;

// Claims `key` for `holder` unless another id holds it; answers that other holder.
template <class Holder, class Id>
std::optional<Holder> claim(KeyedTable<1, Holder>& claims, std::string_view key, const Holder& holder, Id id) {
  if (const Holder* stored = claims.find_stored({key}); stored && (*stored).*id != holder.*id) return *stored;
  claims.put({key}, holder);
  return std::nullopt;
}

template <class Holder, class Id>
void release(KeyedTable<1, Holder>& claims, std::string_view key, std::string_view holder_id, Id id) {
  if (const Holder* stored = claims.find_stored({key}); stored && (*stored).*id == holder_id) claims.erase({key});
}

template <class Record>
std::vector<Record> list_of(const KeyedTable<2, Record>& records, std::string_view organisation_id) {
  return records.list(typename KeyedTable<2, Record>::template Prefix<1>{organisation_id});
}

class MemoryChatStore final : public MemoryBacked<ChatStore> {
 public:
  using MemoryBacked::MemoryBacked;

  // Installations.
  StoreResult<std::optional<WorkspaceClaimHolder>> claim_platform_workspace(
      std::string_view key, const WorkspaceClaimHolder& holder) override {
    return on_tables<T>([&](T& t) { return claim(t.workspace_claims, key, holder, &WorkspaceClaimHolder::installation_id); });
  }
  StoreResult<void> release_platform_workspace(std::string_view key, std::string_view installation_id) override {
    return on_tables<T>([&](T& t) { release(t.workspace_claims, key, installation_id, &WorkspaceClaimHolder::installation_id); });
  }
  StoreResult<std::optional<WorkspaceClaimHolder>> get_platform_workspace_claim(std::string_view key) override {
    return on_tables<T>([&](T& t) { return t.workspace_claims.find({key}); });
  }
  StoreResult<void> put_installation(const ChatInstallationRecord& record, std::span<const OutboxEvent> events) override {
    return put(events, [&](T& t) { t.installations.put({record.organisation_id, record.id}, record); });
  }

  StoreResult<std::optional<ChatInstallationRecord>> update_installation(std::string_view organisation_id,
                                                                         std::string_view id,
                                                                         const InstallationEdit& edit,
                                                                         std::span<const OutboxEvent> events) override {
    enum class Swap { Stored, Changed, Gone };
    for (;;) {
      auto read_back = on_tables<T>([&](T& t) { return t.installations.find({organisation_id, id}); });
      if (!read_back) return std::unexpected(std::move(read_back.error()));
      if (!*read_back) return std::optional<ChatInstallationRecord>();
      const ChatInstallationRecord before = **read_back;
      ChatInstallationRecord edited = before;
      if (!edit(edited)) return std::optional(std::move(edited));
      edited.updated_at = mem().now();
      const Swap swap = mem().run([&](MemoryState& state) {
        ChatInstallationRecord* stored = state.tables<T>().installations.find_mutable({organisation_id, id});
        if (stored == nullptr) return Swap::Gone;
        if (*stored != before) return Swap::Changed;
        *stored = edited;
        MemoryStore::commit_effects(state, events);
        return Swap::Stored;
      });
      if (swap == Swap::Gone) return std::optional<ChatInstallationRecord>();
      if (swap == Swap::Stored) return std::optional(std::move(edited));
    }
  }

  StoreResult<bool> set_teams_app_version(std::string_view organisation_id, std::string_view id,
                                          std::optional<std::string_view> version,
                                          std::span<const OutboxEvent> events) override {
    const Timestamp now = mem().now();
    // Events announce a change of an installation; for one that does not exist there is
    // nothing to announce, so they are committed only with an existing installation.
    return mem().write(events, [&](MemoryState& state) -> StoreResult<bool> {
      ChatInstallationRecord* stored = state.tables<T>().installations.find_mutable({organisation_id, id});
      if (stored == nullptr) return false;
      if (version) {
        stored->teams_app_version = std::string(*version);
        stored->updated_at = now;
      }
      return true;
    });
  }

  StoreResult<void> delete_installation(const ChatInstallationRecord& record,
                                        std::span<const OutboxEvent> events) override {
    return put(events, [&](T& t) {
      t.installations.erase({record.organisation_id, record.id});
      release(t.workspace_claims, installation_claim_key(record), record.id, &WorkspaceClaimHolder::installation_id);
    });
  }
  StoreResult<std::optional<ChatInstallationRecord>> get_installation(std::string_view organisation_id,
                                                                      std::string_view id) override {
    return on_tables<T>([&](T& t) { return t.installations.find({organisation_id, id}); });
  }
  StoreResult<std::vector<ChatInstallationRecord>> list_installations(std::string_view organisation_id) override {
    return on_tables<T>([&](T& t) { return list_of(t.installations, organisation_id); });
  }

  // Links.
  StoreResult<std::optional<ChatClaimHolder>> claim_platform_user(std::string_view key,
                                                                  const ChatClaimHolder& holder) override {
    return on_tables<T>([&](T& t) { return claim(t.platform_user_claims, key, holder, &ChatClaimHolder::id); });
  }
  StoreResult<void> release_platform_user(std::string_view key, std::string_view link_id) override {
    return on_tables<T>([&](T& t) { release(t.platform_user_claims, key, link_id, &ChatClaimHolder::id); });
  }
  StoreResult<std::optional<ChatClaimHolder>> get_platform_user_claim(std::string_view key) override {
    return on_tables<T>([&](T& t) { return t.platform_user_claims.find({key}); });
  }
  StoreResult<void> put_link(const ChatLinkRecord& record, std::span<const OutboxEvent> events) override {
    return put(events, [&](T& t) { t.links.put({record.organisation_id, record.id}, record); });
  }
  StoreResult<void> delete_link(const ChatLinkRecord& record, std::span<const OutboxEvent> events) override {
    return put(events, [&](T& t) {
      t.links.erase({record.organisation_id, record.id});
      release(t.platform_user_claims, link_claim_key(record), record.id, &ChatClaimHolder::id);
    });
  }
  StoreResult<std::optional<ChatLinkRecord>> get_link(std::string_view organisation_id, std::string_view id) override {
    return on_tables<T>([&](T& t) { return t.links.find({organisation_id, id}); });
  }
  StoreResult<std::vector<ChatLinkRecord>> list_links(std::string_view organisation_id) override {
    return on_tables<T>([&](T& t) { return list_of(t.links, organisation_id); });
  }
  StoreResult<std::vector<ChatLinkRecord>> list_user_links(std::string_view organisation_id,
                                                           std::string_view user_id) override {
    auto links = list_links(organisation_id);
    if (links) std::erase_if(*links, [&](const ChatLinkRecord& l) { return l.user_id != user_id; });
    return links;
  }

  // Requests.
  StoreResult<void> put_chat_request(const ChatRequestRecord& record) override {
    return on_tables<T>([&](T& t) { t.requests.put({record.token_hash}, record); });
  }
  StoreResult<std::optional<ChatRequestRecord>> get_chat_request(std::string_view token_hash) override {
    return on_tables<T>([&](T& t) {
      std::optional<ChatRequestRecord> found = t.requests.find({token_hash});
      if (found && t.used_requests.contains({token_hash})) found->used = true;
      return found;
    });
  }
  StoreResult<bool> mark_chat_request_used(std::string_view token_hash) override {
    return on_tables<T>([&](T& t) {
      if (!t.requests.contains({token_hash}) || t.used_requests.contains({token_hash})) return false;
      t.used_requests.put({token_hash}, {});
      return true;
    });
  }

  // Bindings.
  StoreResult<std::optional<ChatClaimHolder>> claim_channel(std::string_view key,
                                                            const ChatClaimHolder& holder) override {
    return on_tables<T>([&](T& t) { return claim(t.channel_claims, key, holder, &ChatClaimHolder::id); });
  }
  StoreResult<void> release_channel(std::string_view key, std::string_view binding_id) override {
    return on_tables<T>([&](T& t) { release(t.channel_claims, key, binding_id, &ChatClaimHolder::id); });
  }
  StoreResult<std::optional<ChatClaimHolder>> get_channel_claim(std::string_view key) override {
    return on_tables<T>([&](T& t) { return t.channel_claims.find({key}); });
  }
  StoreResult<void> put_binding(const ChatBindingRecord& record, std::span<const OutboxEvent> events) override {
    return put(events, [&](T& t) { t.bindings.put({record.organisation_id, record.id}, record); });
  }
  StoreResult<void> delete_binding(const ChatBindingRecord& record, std::span<const OutboxEvent> events) override {
    return put(events, [&](T& t) {
      t.bindings.erase({record.organisation_id, record.id});
      release(t.channel_claims, binding_claim_key(record), record.id, &ChatClaimHolder::id);
    });
  }
  StoreResult<std::optional<ChatBindingRecord>> get_binding(std::string_view organisation_id,
                                                            std::string_view id) override {
    return on_tables<T>([&](T& t) { return t.bindings.find({organisation_id, id}); });
  }
  StoreResult<std::vector<ChatBindingRecord>> list_bindings(std::string_view organisation_id) override {
    return on_tables<T>([&](T& t) { return list_of(t.bindings, organisation_id); });
  }

  // Threads, platform user records, cut-offs, seen events.
  StoreResult<ChatThreadEntry> put_thread_if_absent(const ChatThreadEntry& entry) override {
    return on_tables<T>([&](T& t) { return t.threads.find_or_insert({entry.thread_key}, [&] { return entry; }); });
  }
  StoreResult<std::optional<ChatThreadEntry>> get_thread(std::string_view thread_key) override {
    return on_tables<T>([&](T& t) { return t.threads.find({thread_key}); });
  }
  StoreResult<void> put_platform_user_record(const PlatformUserRecord& record) override {
    return on_tables<T>([&](T& t) { t.platform_users.put({record.installation_id, record.platform_user_id}, record); });
  }
  StoreResult<std::optional<PlatformUserRecord>> get_platform_user_record(std::string_view installation_id,
                                                                          std::string_view platform_user_id) override {
    return on_tables<T>([&](T& t) { return t.platform_users.find({installation_id, platform_user_id}); });
  }
  StoreResult<void> delete_platform_user_record(std::string_view installation_id,
                                                std::string_view platform_user_id) override {
    return on_tables<T>([&](T& t) { t.platform_users.erase({installation_id, platform_user_id}); });
  }
  StoreResult<void> set_link_cutoff(std::string_view organisation_id, std::string_view user_id, Timestamp at) override {
    return on_tables<T>([&](T& t) { t.link_cutoffs.put({organisation_id, user_id}, at); });
  }
  StoreResult<std::optional<Timestamp>> get_link_cutoff(std::string_view organisation_id,
                                                        std::string_view user_id) override {
    return on_tables<T>([&](T& t) { return t.link_cutoffs.find({organisation_id, user_id}); });
  }
  StoreResult<bool> mark_inbound_event(std::string_view event_key) override {
    return on_tables<T>([&](T& t) {
      if (t.seen_inbound_events.contains({event_key})) return false;
      t.seen_inbound_events.put({event_key}, {});
      return true;
    });
  }
  StoreResult<bool> is_inbound_event_seen(std::string_view event_key) override {
    return on_tables<T>([&](T& t) { return t.seen_inbound_events.contains({event_key}); });
  }

 private:
  // A write whose events are committed whatever it found.
  template <class F>
  StoreResult<void> put(std::span<const OutboxEvent> events, F&& body) {
    return mem().write(events, [&](MemoryState& state) -> StoreResult<void> {
      body(state.tables<T>());
      return {};
    });
  }
};

}  // namespace

std::shared_ptr<ChatStore> make_chat_store(std::shared_ptr<MemoryStore> store) {
  return std::make_shared<MemoryChatStore>(std::move(store));
}

}  // namespace rux::store::memory
