// The registry of running service instances and the release levels, in memory in every
// edition. Nothing in this system writes them yet, so both stay empty in practice; the
// release gate reads them.
#include "core/store/people_extra_store.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "core/store/memory/memory_stores.hpp"

namespace rux::store::memory {

namespace {

struct Registration {
  ServiceInstance instance;
  Timestamp expires_at;  // listed while now is strictly before it
};

struct ServiceTables {
  KeyedTable<2, Registration> service_instances;  // (service text, instance id)
  std::map<std::int32_t, ReleaseLevel> release_levels;
};

class MemoryPeopleExtraStore final : public MemoryBacked<PeopleExtraStore> {
 public:
  using MemoryBacked::MemoryBacked;

  StoreResult<void> put_service_instance(const ServiceInstance& instance, Duration ttl) override {
    // A ttl too long to add registers the instance until it is removed, instead of
    // never listing it.
    const Timestamp expires_at = expiry_after(mem().now(), ttl);
    return mem().run([&](MemoryState& state) -> StoreResult<void> {
      state.tables<ServiceTables>().service_instances.put({service_kind_text(instance.service), instance.instance_id},
                                                          Registration{instance, expires_at});
      return {};
    });
  }

  StoreResult<std::vector<ServiceInstance>> list_service_instances() override {
    const Timestamp now = mem().now();
    // Keyed by the service's text, so key order is the listing order.
    return mem().run([&](MemoryState& state) -> StoreResult<std::vector<ServiceInstance>> {
      std::vector<ServiceInstance> out;
      state.tables<ServiceTables>().service_instances.for_each(
          KeyedTable<2, Registration>::Prefix<0>{}, [&](const auto&, const Registration& r) {
            if (now < r.expires_at) out.push_back(r.instance);
          });
      return out;
    });
  }

  StoreResult<void> remove_service_instance(ServiceKind service, std::string_view instance_id) override {
    return mem().run([&](MemoryState& state) -> StoreResult<void> {
      state.tables<ServiceTables>().service_instances.erase({service_kind_text(service), instance_id});
      return {};
    });
  }

  StoreResult<void> add_release_level(const ReleaseLevel& level) override {
    return mem().run([&](MemoryState& state) -> StoreResult<void> {
      state.tables<ServiceTables>().release_levels.try_emplace(level.level, level);  // the first record stays
      return {};
    });
  }

  StoreResult<std::vector<ReleaseLevel>> list_release_levels() override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::vector<ReleaseLevel>> {
      std::vector<ReleaseLevel> out;
      for (const auto& [level, record] : state.tables<ServiceTables>().release_levels) out.push_back(record);
      return out;
    });
  }
};

}  // namespace

std::shared_ptr<PeopleExtraStore> make_people_extra_store(std::shared_ptr<MemoryStore> store) {
  return std::make_shared<MemoryPeopleExtraStore>(std::move(store));
}

}  // namespace rux::store::memory
