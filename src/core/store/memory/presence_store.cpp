// Presence in memory, in every edition: one entry per reporting client, live for 150
// seconds of the monotonic clock after its last put, and the people who hide their
// presence. Lists skip expired entries without removing them; each put sweeps them out.
#include "core/store/presence_store.hpp"

#include <chrono>

#include "core/store/memory/memory_stores.hpp"

namespace rux::store::memory {

namespace {

struct Presence {
  PresenceEntry entry;
  Timestamp expires_at;  // monotonic; live while now is strictly before it
};

struct PresenceTables {
  KeyedTable<3, Presence> entries;  // (organisation, user, client)
  KeyedTable<2, bool> hidden;       // (organisation, user), a set
};

constexpr std::int64_t kPresenceTtlNanos = std::chrono::duration_cast<std::chrono::nanoseconds>(kPresenceTtl).count();

class MemoryPresenceStore final : public MemoryBacked<PresenceStore> {
 public:
  using MemoryBacked::MemoryBacked;

  StoreResult<void> put_presence(const PresenceEntry& entry) override {
    const Timestamp now = mem().monotonic_now();
    return mem().run([&](MemoryState& state) -> StoreResult<void> {
      auto& entries = state.tables<PresenceTables>().entries;
      entries.erase_prefix_if(KeyedTable<3, Presence>::Prefix<0>{},
                              [&](const auto&, const Presence& p) { return p.expires_at <= now; });
      entries.put({entry.organisation_id, entry.user_id, entry.client_id},
                  Presence{entry, now.plus_nanos(kPresenceTtlNanos)});
      return {};
    });
  }

  StoreResult<void> remove_presence(std::string_view organisation_id, std::string_view user_id,
                                    std::string_view client_id) override {
    return mem().run([&](MemoryState& state) -> StoreResult<void> {
      state.tables<PresenceTables>().entries.erase({organisation_id, user_id, client_id});
      return {};
    });
  }

  StoreResult<void> remove_user_presence(std::string_view organisation_id, std::string_view user_id) override {
    return mem().run([&](MemoryState& state) -> StoreResult<void> {
      state.tables<PresenceTables>().entries.erase_prefix<2>({organisation_id, user_id});
      return {};
    });
  }

  StoreResult<std::vector<PresenceEntry>> list_user_presence(std::string_view organisation_id,
                                                             std::string_view user_id) override {
    return live<2>({organisation_id, user_id});
  }

  StoreResult<std::vector<PresenceEntry>> list_organisation_presence(std::string_view organisation_id) override {
    return live<1>({organisation_id});
  }

  StoreResult<void> set_presence_hidden(std::string_view organisation_id, std::string_view user_id,
                                        bool hidden) override {
    return mem().run([&](MemoryState& state) -> StoreResult<void> {
      auto& set = state.tables<PresenceTables>().hidden;
      if (hidden) {
        set.put({organisation_id, user_id}, true);
      } else {
        set.erase({organisation_id, user_id});
      }
      return {};
    });
  }

  StoreResult<bool> is_presence_hidden(std::string_view organisation_id, std::string_view user_id) override {
    return mem().run([&](MemoryState& state) -> StoreResult<bool> {
      return state.tables<PresenceTables>().hidden.contains({organisation_id, user_id});
    });
  }

  StoreResult<std::vector<std::string>> list_presence_hidden_users(std::string_view organisation_id) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::vector<std::string>> {
      std::vector<std::string> out;
      state.tables<PresenceTables>().hidden.for_each<1>({organisation_id},
                                                        [&](const auto& key, bool) { out.push_back(key[1]); });
      return out;
    });
  }

 private:
  // The live entries whose key begins with `prefix`, in key order.
  template <std::size_t M>
  StoreResult<std::vector<PresenceEntry>> live(const KeyedTable<3, Presence>::Prefix<M>& prefix) {
    const Timestamp now = mem().monotonic_now();
    return mem().run([&](MemoryState& state) -> StoreResult<std::vector<PresenceEntry>> {
      std::vector<PresenceEntry> out;
      state.tables<PresenceTables>().entries.for_each(prefix, [&](const auto&, const Presence& p) {
        if (now < p.expires_at) out.push_back(p.entry);
      });
      return out;
    });
  }
};

}  // namespace

std::shared_ptr<PresenceStore> make_presence_store(std::shared_ptr<MemoryStore> store) {
  return std::make_shared<MemoryPresenceStore>(std::move(store));
}

}  // namespace rux::store::memory
