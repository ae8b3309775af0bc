#include "core/store/sqlite/sqlite_error.hpp"

#include <sqlite3.h>

#include <string>

namespace rux::store::sqlite {

StoreError sqlite_error(sqlite3* db, int result_code, std::string_view doing) {
  // The connection's message belongs to its latest failed call, which is this one;
  // without a connection, or for a statement that ended without the row it should
  // have answered, only the code's own text is known.
  std::string message = db != nullptr && result_code != SQLITE_DONE ? sqlite3_errmsg(db) : sqlite3_errstr(result_code);
  message += " (code ";
  message += std::to_string(result_code);
  message += ')';
  const int primary = result_code & 0xff;
  StoreError error = primary == SQLITE_BUSY || primary == SQLITE_LOCKED ? StoreError::transient(std::move(message))
                                                                        : StoreError::backend(std::move(message));
  return std::move(error).context(std::string(doing));
}

}  // namespace rux::store::sqlite
