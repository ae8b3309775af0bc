// Reading stored bodies as records: the rows of a statement whose column 0 is a record's
// JSON body, decoded with the record codec (base/record_codec.hpp).
//
// A body that is not text, not UTF-8 or not the record fails the read as a Backend
// failure naming what was read; a failure of SQLite itself keeps its own StoreError (so
// a busy database stays transient). A list read fails as a whole on its first bad row.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record_codec.hpp"
#include "core/store/sqlite/sqlite_store.hpp"

namespace rux::store::sqlite {

namespace detail {

// The codec's row source over a statement. A failed step is kept aside whole, so that
// the caller answers it rather than its text.
struct StatementBodies {
  Statement& statement;
  std::optional<StoreError>& step_error;

  BodyStep operator()() {
    auto row = statement.step();
    if (!row) {
      step_error = std::move(row.error());
      return std::unexpected(std::string());
    }
    if (!*row) return std::optional<std::string_view>();
    if (!statement.column_is_text(0)) return std::unexpected(std::string("column 0 is not text"));
    return std::optional<std::string_view>(statement.column_text(0));
  }
};

inline StoreError body_failure(std::optional<StoreError>& step_error, std::string failure, std::string_view what) {
  if (step_error) return std::move(*step_error);
  return StoreError::backend(std::move(failure)).context("reading " + std::string(what));
}

}  // namespace detail

// The record of the first row, or none when there is no row.
template <class T>
[[nodiscard]] StoreResult<std::optional<T>> read_first_record(Statement& statement, std::string_view what) {
  std::optional<StoreError> step_error;
  RecordRows<T, detail::StatementBodies> rows(detail::StatementBodies{statement, step_error});
  auto first = rows.next();
  if (!first) return std::unexpected(detail::body_failure(step_error, std::move(first.error()), what));
  return std::move(*first);
}

// The records of every row, in order.
template <class T>
[[nodiscard]] StoreResult<std::vector<T>> read_all_records(Statement& statement, std::string_view what) {
  std::optional<StoreError> step_error;
  auto all = collect_records<T>(detail::StatementBodies{statement, step_error});
  if (!all) return std::unexpected(detail::body_failure(step_error, std::move(all.error()), what));
  return std::move(*all);
}

// Runs a cached statement with `args` and answers the record of its first row.
template <class T, class... Args>
[[nodiscard]] StoreResult<std::optional<T>> find_record(LockedConnection& connection, std::string_view what,
                                                        std::string_view sql, const Args&... args) {
  auto statement = connection.bound(sql, args...);
  if (!statement) return std::unexpected(std::move(statement.error()));
  return read_first_record<T>(*statement, what);
}

// Runs a cached statement with `args` and answers the records of all its rows.
template <class T, class... Args>
[[nodiscard]] StoreResult<std::vector<T>> list_records(LockedConnection& connection, std::string_view what,
                                                       std::string_view sql, const Args&... args) {
  auto statement = connection.bound(sql, args...);
  if (!statement) return std::unexpected(std::move(statement.error()));
  return read_all_records<T>(*statement, what);
}

}  // namespace rux::store::sqlite
