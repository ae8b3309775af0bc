// The statements of the SQLite store: constants of the program, each with the count
// of its parameters checked by the compiler, and what a row of a query reads as.
//
//   constexpr Sql<2> kDeleteUser{"DELETE FROM users WHERE organisation_id = ?1 AND id = ?2"};
//   constexpr Query<UserRecord, 2> kUserById{"a user",
//       "SELECT body FROM users WHERE organisation_id = ?1 AND id = ?2"};
//   constexpr Query<std::int64_t, 1> kUserCount{"SELECT count(*) FROM users WHERE organisation_id = ?1"};
//
// A statement's identity is the constant itself, not its text: every connection
// prepares a statement the first time it runs and keeps it until it closes, found by
// the constant's address. So a statement must be a `constexpr` object of static storage
// (namespace scope, or `static constexpr` in a function); its text is checked when the
// program is compiled: numbered parameters ?1 to ?N, each used, none missing, no bare
// `?` and no named ones. Values reach SQL only as bound parameters.
//
// What a query's row reads as (`Row`):
//   a record type (one with a codec description)  column 0, the JSON body, decoded;
//                                                 `what` names it in failures ("a user")
//   std::string, std::int64_t, bool               column 0
//   std::optional of one of those                 column 0, NULL reads as none
//   std::tuple of the above scalars               columns 0, 1, ... in order
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/record_codec.hpp"
#include "core/store/store_error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace rux::store::sqlite {

namespace detail {

constexpr bool is_identifier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The N of a statement whose parameters are exactly ?1 ... ?N. Quoted texts and
// comments are skipped. Anything else throws, which at compile time is an error.
consteval int numbered_parameter_count(std::string_view sql) {
  std::uint64_t seen = 0;
  int highest = 0;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    const char next = i + 1 < sql.size() ? sql[i + 1] : '\0';
    if (c == '\'' || c == '"' || c == '`') {
      // A doubled quote inside stays inside; the scan resumes after the closing one.
      for (++i; i < sql.size() && sql[i] != c; ++i) {
      }
      if (i == sql.size()) throw "unterminated quote in a statement";
    } else if (c == '-' && next == '-') {
      while (i < sql.size() && sql[i] != '\n') ++i;
    } else if (c == '?') {
      int number = 0;
      while (i + 1 < sql.size() && sql[i + 1] >= '0' && sql[i + 1] <= '9') number = number * 10 + (sql[++i] - '0');
      if (number < 1 || number > 64) throw "parameters are numbered ?1 to ?64";
      seen |= std::uint64_t{1} << (number - 1);
      highest = number > highest ? number : highest;
    } else if ((c == ':' || c == '@' || c == '$') && is_identifier_char(next)) {
      throw "named parameters are not used: number them ?1, ?2, ...";
    }
  }
  if (highest != 0 && seen != (highest == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << highest) - 1)) {
    throw "a parameter between ?1 and the highest is missing";
  }
  return highest;
}

}  // namespace detail

// The text of a statement, and the key of its prepared form on every connection.
class SqlText {
 public:
  SqlText(const SqlText&) = delete;
  SqlText& operator=(const SqlText&) = delete;
  [[nodiscard]] constexpr std::string_view text() const { return text_; }

 protected:
  consteval explicit SqlText(std::string_view text) : text_(text) {}

 private:
  std::string_view text_;
};

// A statement that takes N parameters (?1 ... ?N) and answers no rows the caller reads.
template <int N>
class Sql : public SqlText {
 public:
  static constexpr int kParameters = N;
  consteval explicit Sql(std::string_view text) : SqlText(text) {
    if (detail::numbered_parameter_count(text) != N) throw "the statement's ?N do not match its parameter count";
  }
};

template <class T>
concept StoredRecord = requires { describe(codec::Tag<T>{}); };

// A statement whose rows read as `Row` (see the table above).
template <class Row, int N>
class Query : public Sql<N> {
 public:
  consteval explicit Query(std::string_view text)
    requires(!StoredRecord<Row>)
      : Sql<N>(text) {}
  consteval Query(std::string_view what, std::string_view text)
    requires StoredRecord<Row>
      : Sql<N>(text), what_(what) {}

  // What a row holds, for failures: "reading a user".
  [[nodiscard]] constexpr std::string_view what() const { return what_; }

 private:
  std::string_view what_;
};

class StatementCache;

// One prepared statement, checked out of its connection's cache for one use and given
// back reset when this goes. Store code reaches it only through Read and Tx.
class Statement {
 public:
  Statement(Statement&& other) noexcept
      : cache_(other.cache_), stmt_(std::exchange(other.stmt_, nullptr)), key_(other.key_) {}
  Statement& operator=(Statement&&) = delete;
  ~Statement();

  // Binds ?1 ... in order. Values are not copied: they must outlive the statement's
  // steps (the helpers of Read and Tx bind and step inside one call). An unsigned value
  // beyond the largest signed 64-bit value is bound as that value; none binds NULL.
  template <class... Args>
  [[nodiscard]] StoreResult<void> bind_all(const Args&... args) {
    StoreResult<void> result;
    int index = 0;
    (void)(result && ... && (result = bind_value(++index, args)));
    return result;
  }

  // One step: true when a row is ready to read, false when the statement is done.
  [[nodiscard]] StoreResult<bool> step();
  // Steps to the end and answers the number of rows the statement changed.
  [[nodiscard]] StoreResult<std::int64_t> run();
  // Whether stepping can change the database (DML, RETURNING included).
  [[nodiscard]] bool writes() const;

  // Columns of the current row. A text view lasts until the next step.
  [[nodiscard]] std::string_view column_text(int column) const;
  [[nodiscard]] std::int64_t column_int64(int column) const;
  [[nodiscard]] bool column_is_null(int column) const;
  [[nodiscard]] bool column_is_text(int column) const;

  // The row as `Row` (scalars and tuples of them; records are read by Read).
  template <class Row>
  [[nodiscard]] Row column_row() const {
    if constexpr (requires { typename std::tuple_size<Row>::type; }) {
      return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return Row{column_value<std::tuple_element_t<I, Row>>(static_cast<int>(I))...};
      }(std::make_index_sequence<std::tuple_size_v<Row>>());
    } else {
      return column_value<Row>(0);
    }
  }

 private:
  friend class StatementCache;
  Statement(StatementCache* cache, sqlite3_stmt* stmt, const SqlText* key) : cache_(cache), stmt_(stmt), key_(key) {}

  template <class T>
  T column_value(int column) const {
    if constexpr (codec::kIsOptional<T>) {
      if (column_is_null(column)) return std::nullopt;
      return column_value<typename T::value_type>(column);
    } else if constexpr (std::is_same_v<T, std::string>) {
      return std::string(column_text(column));
    } else if constexpr (std::is_same_v<T, bool>) {
      return column_int64(column) != 0;
    } else {
      static_assert(std::is_same_v<T, std::int64_t>, "columns read as std::string, std::int64_t, bool or optionals");
      return column_int64(column);
    }
  }

  template <class T>
  StoreResult<void> bind_value(int index, const T& value) {
    if constexpr (std::is_same_v<T, std::nullopt_t>) {
      return bind_null(index);
    } else if constexpr (requires {
                           value.has_value();
                           *value;
                         }) {
      return value.has_value() ? bind_value(index, *value) : bind_null(index);
    } else if constexpr (std::is_same_v<T, bool>) {
      return bind_int64(index, value ? 1 : 0);
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
      constexpr auto kMax = static_cast<T>(std::numeric_limits<std::int64_t>::max());
      return bind_int64(index, static_cast<std::int64_t>(value > kMax ? kMax : value));
    } else if constexpr (std::is_integral_v<T>) {
      return bind_int64(index, static_cast<std::int64_t>(value));
    } else {
      static_assert(std::is_convertible_v<const T&, std::string_view>, "bind texts, integers or optionals");
      return bind_text(index, std::string_view(value));
    }
  }
  StoreResult<void> bind_text(int index, std::string_view text);
  StoreResult<void> bind_int64(int index, std::int64_t value);
  StoreResult<void> bind_null(int index);
  StoreError failure(int rc, std::string_view doing) const;

  StatementCache* cache_;
  sqlite3_stmt* stmt_;
  const SqlText* key_;  // null: a second use of a statement already checked out, finalised after
};

// Every statement one connection has prepared, by constant; owned by the connection's
// slot in SqliteStore and finalised with it. Not thread-safe: one user at a time.
class StatementCache {
 public:
  explicit StatementCache(sqlite3* db) : db_(db) {}
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;
  ~StatementCache();

  // The prepared form of `sql`, prepared on its first use here. While it is checked
  // out, another use of the same constant (a nested read) gets one of its own.
  [[nodiscard]] StoreResult<Statement> checkout(const SqlText& sql, int parameters);
  [[nodiscard]] std::size_t size() const;
  [[nodiscard]] sqlite3* db() const { return db_; }

 private:
  friend class Statement;
  struct Entry {
    const SqlText* key;
    sqlite3_stmt* stmt;
    bool in_use;
  };
  void give_back(sqlite3_stmt* stmt, const SqlText* key);
  std::vector<Entry>::iterator find(const SqlText* key);

  sqlite3* db_;
  // Sorted by key: a store holds some dozens of statements, and a binary search over a
  // flat vector beats hashing them.
  std::vector<Entry> entries_;
};

namespace detail {

// The codec's row source over a statement whose column 0 is a record's body. A failed
// step is kept aside whole, so that the caller answers it rather than its text (a busy
// database stays transient).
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

// A body that is not text, not UTF-8 or not the record fails as a Backend failure naming
// what was read.
inline StoreError body_failure(std::optional<StoreError>& step_error, std::string failure, std::string_view what) {
  if (step_error) return std::move(*step_error);
  return StoreError::backend(std::move(failure)).context("reading " + std::string(what));
}

// The row of a query as `Row`, or none after the last row.
template <class Row>
StoreResult<std::optional<Row>> next_row(Statement& statement, std::string_view what) {
  if constexpr (StoredRecord<Row>) {
    std::optional<StoreError> step_error;
    RecordRows<Row, StatementBodies> rows(StatementBodies{statement, step_error});
    auto record = rows.next();
    if (!record) return std::unexpected(body_failure(step_error, std::move(record.error()), what));
    return std::move(*record);
  } else {
    auto row = statement.step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::optional<Row>();
    return std::optional<Row>(statement.column_row<Row>());
  }
}

}  // namespace detail

}  // namespace rux::store::sqlite
