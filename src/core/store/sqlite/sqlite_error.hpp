// The StoreError of a failed SQLite call: what the store was doing, then SQLite's own
// message and extended result code. A busy or locked database is marked transient.
#pragma once

#include <string_view>

#include "core/store/store_error.hpp"

struct sqlite3;

namespace rux::store::sqlite {

[[nodiscard]] StoreError sqlite_error(sqlite3* db, int result_code, std::string_view doing);

}  // namespace rux::store::sqlite
