// Service identities and their API keys, in memory: the server's store of them (the
// desktop keeps none). A deleted identity stays stored with its mark.
#include <algorithm>

#include "core/store/memory/memory_stores.hpp"
#include "core/store/service_identity_store.hpp"

namespace rux::store::memory {

namespace {

struct ServiceIdentityTables {
  KeyedTable<2, ServiceIdentityRecord> identities;  // (organisation, identity)
  KeyedTable<1, ApiKeyRecord> keys;                 // key id, across organisations
};

class MemoryServiceIdentityStore final : public MemoryBacked<ServiceIdentityStore> {
 public:
  using MemoryBacked::MemoryBacked;

  StoreResult<void> create_service_identity(const ServiceIdentityRecord& record,
                                            std::span<const OutboxEvent> events) override {
    return put_service_identity(record, events);
  }

  StoreResult<std::optional<ServiceIdentityRecord>> get_service_identity(std::string_view organisation_id,
                                                                         std::string_view id) override {
    return on_tables<ServiceIdentityTables>(
        [&](ServiceIdentityTables& t) { return t.identities.find({organisation_id, id}); });
  }

  StoreResult<std::vector<ServiceIdentityRecord>> list_service_identities(
      std::string_view organisation_id) override {
    return on_tables<ServiceIdentityTables>(
        [&](ServiceIdentityTables& t) { return t.identities.list<1>({organisation_id}); });
  }

  StoreResult<void> put_service_identity(const ServiceIdentityRecord& record,
                                         std::span<const OutboxEvent> events) override {
    return mem().write(events, [&](MemoryState& state) -> StoreResult<void> {
      tables(state).identities.put({record.organisation_id, record.id}, record);
      return {};
    });
  }

  StoreResult<void> delete_service_identity(const ServiceIdentityRecord& record, std::span<const ApiKeyRecord> keys,
                                            std::span<const OutboxEvent> events) override {
    return mem().write(events, [&](MemoryState& state) -> StoreResult<void> {
      auto& t = tables(state);
      for (const auto& key : keys) t.keys.erase({key.id});
      t.identities.put({record.organisation_id, record.id}, record);
      return {};
    });
  }

  StoreResult<std::optional<ApiKeyRecord>> get_api_key(std::string_view id) override {
    return on_tables<ServiceIdentityTables>([&](ServiceIdentityTables& t) { return t.keys.find({id}); });
  }

  StoreResult<std::vector<ApiKeyRecord>> list_api_keys(std::string_view organisation_id,
                                                       std::string_view service_identity_id) override {
    // The key table is in id order already.
    return on_tables<ServiceIdentityTables>([&](ServiceIdentityTables& t) {
      std::vector<ApiKeyRecord> out;
      t.keys.for_each<0>({}, [&](const auto&, const ApiKeyRecord& key) {
        if (key.organisation_id == organisation_id && key.service_identity_id == service_identity_id) {
          out.push_back(key);
        }
      });
      return out;
    });
  }

  StoreResult<void> put_api_keys(std::span<const ApiKeyRecord> keys, std::span<const OutboxEvent> events) override {
    return mem().write(events, [&](MemoryState& state) -> StoreResult<void> {
      for (const auto& key : keys) tables(state).keys.put({key.id}, key);
      return {};
    });
  }

  StoreResult<void> delete_api_key(const ApiKeyRecord& key, std::span<const OutboxEvent> events) override {
    return mem().write(events, [&](MemoryState& state) -> StoreResult<void> {
      tables(state).keys.erase({key.id});
      return {};
    });
  }

  StoreResult<void> record_api_key_use(const ApiKeyRecord& key, Timestamp at,
                                       std::optional<std::string_view> client_address,
                                       std::span<const OutboxEvent> events) override {
    return mem().write(events, [&](MemoryState& state) -> StoreResult<void> {
      if (auto* stored = tables(state).keys.find_mutable({key.id})) {
        stored->last_used_at = at;
        stored->last_used_ip = client_address ? std::optional<std::string>(*client_address) : std::nullopt;
      }
      return {};
    });
  }

 private:
  static ServiceIdentityTables& tables(MemoryState& state) { return state.tables<ServiceIdentityTables>(); }
};

}  // namespace

std::shared_ptr<ServiceIdentityStore> make_service_identity_store(std::shared_ptr<MemoryStore> store) {
  return std::make_shared<MemoryServiceIdentityStore>(std::move(store));
}

}  // namespace rux::store::memory
