// The row routines of the `organisations` and `users` tables, shared by the organisation
// store, the user store (which keeps each organisation's `user_count`) and the space
// store. A body is the record's compact JSON; the key and lookup columns beside it are
// rewritten from the record on every write, and reads take the record from the body.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/store/sqlite/sqlite_store.hpp"
#include "records/organisation_record.hpp"
#include "records/user_record.hpp"

namespace rux::store::sqlite {

inline constexpr Query<OrganisationRecord, 1> kOrganisationById{"an organisation",
                                                                "SELECT body FROM organisations WHERE id = ?1"};

// Inserts or replaces the organisation's row, `issuer_org_id` column included.
[[nodiscard]] StoreResult<void> write_organisation_row(Tx& tx, const OrganisationRecord& organisation);

// Inserts or replaces the user's row, its e-mail and identity columns included.
[[nodiscard]] StoreResult<void> write_user_row(Tx& tx, const UserRecord& user);

// Adds `delta` to the organisation's `user_count` inside the caller's transaction,
// without touching `updated_at` or recording an event. A missing organisation is left
// alone; the count never goes below 0.
[[nodiscard]] StoreResult<void> adjust_user_count(Tx& tx, std::string_view organisation_id, std::int64_t delta);

}  // namespace rux::store::sqlite
