// The blob keys the stored file versions name: what the start-up's orphan sweep keeps.
#pragma once

#include <functional>
#include <set>
#include <string>

#include "core/store/store_error.hpp"

namespace rux::store::sqlite {

class SqliteStore;

// The `object_key` of every row of `file_versions`, in one snapshot.
[[nodiscard]] StoreResult<std::set<std::string, std::less<>>> list_file_object_keys(SqliteStore& store);

}  // namespace rux::store::sqlite
