// The vault's tables in memory (on the desktop too: they last as long as the process).
// Every compare-and-set here is one critical section with its table change and its
// events, so it is atomic against every other writer of the store.
#include "core/store/vault_store.hpp"

#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <utility>

#include "core/store/memory/memory_stores.hpp"

namespace rux::store::memory {

namespace {

// (organisation id, version): byte order of the id, then ascending version; looked up
// with a borrowed id.
struct DataKeyLess {
  using is_transparent = void;
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    const std::string_view a_id = a.first;
    const std::string_view b_id = b.first;
    return a_id != b_id ? a_id < b_id : a.second < b.second;
  }
};

struct VaultTables {
  std::map<std::pair<std::string, std::int32_t>, DataKeyRecord, DataKeyLess> data_keys;
  KeyedTable<3, ConnectionValueRecord> connection_values;  // (organisation, space, name)
  KeyedTable<5, AppSecretRecord> app_secrets;              // (organisation, user, space, app, name)
  KeyedTable<1, ExpiringVaultEntry> expiring_entries;      // key, across organisations
};

KeyedTable<3, ConnectionValueRecord>::KeyView connection_key(const ConnectionValueRecord& value) {
  return {value.organisation_id, value.workspace_id, value.name};
}

KeyedTable<5, AppSecretRecord>::KeyView secret_key(const AppSecretRecord& secret) {
  return {secret.organisation_id, secret.user_id, secret.workspace_id, secret.app_id, secret.name};
}

class MemoryVaultStore final : public MemoryBacked<VaultStore> {
 public:
  using MemoryBacked::MemoryBacked;

  StoreResult<std::optional<DataKeyRecord>> current_data_key(std::string_view organisation_id) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::optional<DataKeyRecord>> {
      const auto& keys = vault(state).data_keys;
      // The entry after the organisation's last key; its predecessor is the highest version.
      auto next = keys.upper_bound(std::pair<std::string_view, std::int32_t>(organisation_id,
                                                                              std::numeric_limits<std::int32_t>::max()));
      if (next == keys.begin()) return std::nullopt;
      const auto& [key, record] = *std::prev(next);
      if (key.first != organisation_id) return std::nullopt;
      return record;
    });
  }

  StoreResult<DataKeyRecord> insert_data_key(const DataKeyRecord& key) override {
    return mem().run([&](MemoryState& state) -> StoreResult<DataKeyRecord> {
      // First writer wins: a stored key is never replaced.
      return vault(state).data_keys.try_emplace({key.organisation_id, key.version}, key).first->second;
    });
  }

  StoreResult<std::vector<ConnectionValueRecord>> list_connection_values(std::string_view organisation_id,
                                                                         std::string_view workspace_id) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::vector<ConnectionValueRecord>> {
      return vault(state).connection_values.list<2>({organisation_id, workspace_id});
    });
  }

  StoreResult<std::optional<ConnectionValueRecord>> get_connection_value(std::string_view organisation_id,
                                                                         std::string_view workspace_id,
                                                                         std::string_view name) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::optional<ConnectionValueRecord>> {
      return vault(state).connection_values.find({organisation_id, workspace_id, name});
    });
  }

  StoreResult<bool> put_connection_value(const std::optional<ConnectionValueRecord>& expected,
                                         const ConnectionValueRecord& value,
                                         std::span<const OutboxEvent> events) override {
    return mem().write(events, [&](MemoryState& state) -> StoreResult<bool> {
      auto& values = vault(state).connection_values;
      const ConnectionValueRecord* stored = values.find_stored(connection_key(value));
      const bool matches = stored ? expected && expected->revision == stored->revision : !expected;
      if (!matches) return false;
      values.put(connection_key(value), value);
      return true;
    });
  }

  StoreResult<bool> delete_connection_value(const ConnectionValueRecord& expected,
                                            std::span<const OutboxEvent> events) override {
    return mem().write(events, [&](MemoryState& state) -> StoreResult<bool> {
      auto& values = vault(state).connection_values;
      const ConnectionValueRecord* stored = values.find_stored(connection_key(expected));
      if (!stored || stored->revision != expected.revision) return false;
      values.erase(connection_key(expected));
      return true;
    });
  }

  StoreResult<void> touch_connection_value(std::string_view organisation_id, std::string_view workspace_id,
                                           std::string_view name, Timestamp at) override {
    return mem().run([&](MemoryState& state) -> StoreResult<void> {
      if (auto* stored = vault(state).connection_values.find_mutable({organisation_id, workspace_id, name})) {
        stored->last_used_at = at;  // the revision stays: a touch is no write of the value
      }
      return {};
    });
  }

  StoreResult<std::vector<AppSecretRecord>> list_app_secrets(std::string_view organisation_id,
                                                             std::string_view user_id) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::vector<AppSecretRecord>> {
      return vault(state).app_secrets.list<2>({organisation_id, user_id});
    });
  }

  StoreResult<std::optional<AppSecretRecord>> get_app_secret(std::string_view organisation_id,
                                                             std::string_view user_id,
                                                             AppSecretName secret) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::optional<AppSecretRecord>> {
      return vault(state).app_secrets.find({organisation_id, user_id, secret.workspace_id, secret.app_id, secret.name});
    });
  }

  StoreResult<void> put_app_secret(const AppSecretRecord& secret, std::span<const OutboxEvent> events) override {
    return mem().write(events, [&](MemoryState& state) -> StoreResult<void> {
      vault(state).app_secrets.put(secret_key(secret), secret);
      return {};
    });
  }

  StoreResult<bool> delete_app_secret_if_unchanged(const AppSecretRecord& expected,
                                                   std::span<const OutboxEvent> events) override {
    return mem().write(events, [&](MemoryState& state) -> StoreResult<bool> {
      auto& secrets = vault(state).app_secrets;
      const AppSecretRecord* stored = secrets.find_stored(secret_key(expected));
      // An absent secret counts as one without a value.
      const std::optional<AppSecretValueStamp>& stored_value = stored ? stored->value : kNoValue;
      if (stored_value != expected.value) return false;
      secrets.erase(secret_key(expected));
      return true;
    });
  }

  StoreResult<void> put_expiring_entry(const ExpiringVaultEntry& entry) override {
    return mem().run([&](MemoryState& state) -> StoreResult<void> {
      vault(state).expiring_entries.put({entry.key}, entry);
      return {};
    });
  }

  StoreResult<std::optional<ExpiringVaultEntry>> get_expiring_entry(std::string_view key) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::optional<ExpiringVaultEntry>> {
      const ExpiringVaultEntry* entry = vault(state).expiring_entries.find_stored({key});
      if (!entry || !(mem().now() < entry->expires_at)) return std::nullopt;  // an expired entry stays stored
      return *entry;
    });
  }

  StoreResult<void> delete_expiring_entry(std::string_view key) override {
    return mem().run([&](MemoryState& state) -> StoreResult<void> {
      vault(state).expiring_entries.erase({key});
      return {};
    });
  }

 private:
  static inline const std::optional<AppSecretValueStamp> kNoValue;

  static VaultTables& vault(MemoryState& state) { return state.tables<VaultTables>(); }
};

}  // namespace

std::shared_ptr<VaultStore> make_vault_store(std::shared_ptr<MemoryStore> store) {
  return std::make_shared<MemoryVaultStore>(std::move(store));
}

}  // namespace rux::store::memory
