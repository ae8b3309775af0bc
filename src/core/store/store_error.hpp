// StoreError: the one error of every store operation, and its mapping to AppError.
//
// A store answers a failure in one of two ways. `Conflict` means the stored state
// refuses the operation (a unique name is taken, a revision is stale, a guard holds);
// it carries a fixed text naming what conflicted, a constant of the program, never a
// text built from input. `Backend` means the storage itself failed: an SQLite call, a
// body that did not decode, a record that did not encode, or a back end refusing the
// operation with a message of its own. It carries its chain of causes, outermost
// first, and whether the failure passes by itself (SQLite busy or locked), which the
// HTTP edge answers 503 and the store-read retry waits for.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace rux {
struct AppError;
}

namespace rux::store {

class StoreError {
 public:
  // `name` must be a string literal: conflict texts are constants ("organisation slug").
  template <std::size_t N>
  [[nodiscard]] static StoreError conflict(const char (&name)[N]) {
    return StoreError(Conflict{std::string_view(name, N - 1)});
  }
  [[nodiscard]] static StoreError backend(std::string message);
  // A failure that passes by itself: the database stayed busy or locked.
  [[nodiscard]] static StoreError transient(std::string message);

  // Adds `context` as the new outermost cause of a Backend failure, keeping its
  // transience. A Conflict stays as it is, so that it is still answered as one.
  [[nodiscard]] StoreError context(std::string context) &&;

  [[nodiscard]] bool is_conflict() const { return std::holds_alternative<Conflict>(value_); }
  // The conflict's fixed name; empty for a Backend failure.
  [[nodiscard]] std::string_view conflict_name() const;
  // The causes of a Backend failure, outermost first; empty for a Conflict.
  [[nodiscard]] const std::vector<std::string>& causes() const;
  [[nodiscard]] bool is_transient() const;

  // "<name> already exists" for a Conflict; the outermost cause for a Backend failure.
  [[nodiscard]] std::string text() const;
  // The text followed, for each further cause in turn, by ": " and that cause.
  [[nodiscard]] std::string chain_text() const;

  friend bool operator==(const StoreError&, const StoreError&) = default;

 private:
  struct Conflict {
    std::string_view name;
    friend bool operator==(const Conflict&, const Conflict&) = default;
  };
  struct Backend {
    std::vector<std::string> causes;
    bool transient = false;
    friend bool operator==(const Backend&, const Backend&) = default;
  };
  explicit StoreError(Conflict c) : value_(c) {}
  explicit StoreError(Backend b) : value_(std::move(b)) {}

  std::variant<Conflict, Backend> value_;
};

// The answer of every store operation.
template <class T>
using StoreResult = std::expected<T, StoreError>;

// True when the failure passes by itself: a Backend failure marked transient. Callers
// that retry store reads wait only for these; the HTTP edge answers them 503.
[[nodiscard]] bool store_error_is_unavailable(const StoreError& error);

// The one mapping of store failures to answers: a Conflict is 409 `conflict`
// "<name> already exists"; a transient failure 503 `unavailable` "the service is
// briefly unavailable, try again shortly"; any other failure 500 `internal`, its
// causes dropped unread.
[[nodiscard]] AppError store_error_to_app_error(StoreError error);

}  // namespace rux::store
