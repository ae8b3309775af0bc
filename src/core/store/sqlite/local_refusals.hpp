// The Local organisation has no flows, triggers or service identities, not even for the
// life of the process: the SQLite back end answers those three interfaces without any
// state and without touching the database. Reads answer empty; creations and most
// writes are refused with a Backend error that names the missing feature; removals and
// the other writes that only change what would exist succeed and do nothing.
#pragma once

#include <memory>
#include <string_view>

#include "core/store/stores.hpp"

namespace rux::store::sqlite {

inline constexpr std::string_view kFlowsUnavailable = "flows are not available in the Local organisation";
inline constexpr std::string_view kServiceIdentitiesUnavailable =
    "service identities are not available in the Local organisation";

[[nodiscard]] std::shared_ptr<WorkflowStore> make_local_workflow_refusals();
[[nodiscard]] std::shared_ptr<TriggerStore> make_local_trigger_refusals();
[[nodiscard]] std::shared_ptr<ServiceIdentityStore> make_local_service_identity_refusals();

}  // namespace rux::store::sqlite
