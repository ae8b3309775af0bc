// PeopleExtraStore: the registry of running service instances, each listed until its
// registration runs out, and the release levels, the first record of a level being
// the one that stays. Both are process-wide, not per organisation; the release gate
// reads them together.
#pragma once

#include <string_view>
#include <vector>

#include "core/store/duration.hpp"
#include "core/store/store_error.hpp"
#include "records/service_instance.hpp"

namespace rux::store {

class PeopleExtraStore {
 public:
  virtual ~PeopleExtraStore() = default;

  // Registers the instance until now plus `ttl`, replacing the registration of the
  // same (service, instance id). A `ttl` too long to add registers it for good.
  [[nodiscard]] virtual StoreResult<void> put_service_instance(const ServiceInstance& instance, Duration ttl) = 0;
  // The instances whose registration ends after now, by service text, then instance id.
  [[nodiscard]] virtual StoreResult<std::vector<ServiceInstance>> list_service_instances() = 0;
  // An unknown instance is no error.
  [[nodiscard]] virtual StoreResult<void> remove_service_instance(ServiceKind service,
                                                                  std::string_view instance_id) = 0;
  // Keeps the level's first record: a level already stored is left unchanged.
  [[nodiscard]] virtual StoreResult<void> add_release_level(const ReleaseLevel& level) = 0;
  // Every level, ascending.
  [[nodiscard]] virtual StoreResult<std::vector<ReleaseLevel>> list_release_levels() = 0;
};

}  // namespace rux::store
