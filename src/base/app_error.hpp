// AppError: the one error value of domain operations and handlers.
//
// A failure travels from where it happens to the HTTP edge as an AppError: a status, a
// stable snake_case code that clients branch on, an English message for people
// (lower case, no final full stop) and three optional refinements. The edge writes it
// as the body {"error":{...}} (api/http/error_body.hpp). The cause of an internal error
// is never carried: whatever went wrong inside stays inside.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace boost::json {
class value;
}

namespace rux {

struct AppError {
  std::uint16_t status = 500;
  std::string code;
  std::string message;
  std::optional<std::string> field;
  std::optional<std::string> reason;
  // Any JSON value, null included; absent when not set. Shared because an error is
  // copied more often than its details are changed.
  std::shared_ptr<const boost::json::value> details;

  [[nodiscard]] static AppError make(std::uint16_t status, std::string_view code, std::string_view message);
  // 422 validation_failed with the field at fault and a snake_case refinement.
  [[nodiscard]] static AppError validation(std::string_view field, std::string_view reason, std::string_view message);
  // 500 internal "an internal error occurred"; any cause is dropped unread.
  [[nodiscard]] static AppError internal();
  // 404 not_found "<what> not found".
  [[nodiscard]] static AppError not_found(std::string_view what);

  AppError& with_field(std::string_view f) & { field = std::string(f); return *this; }
  AppError&& with_field(std::string_view f) && { field = std::string(f); return std::move(*this); }
  AppError& with_details(boost::json::value v) &;
  AppError&& with_details(boost::json::value v) &&;

  // "<code>: <message>", the text form used wherever an error is written as text.
  [[nodiscard]] std::string text() const;

  friend bool operator==(const AppError& a, const AppError& b);
};

template <class T>
using Result = std::expected<T, AppError>;

// The value of an environment variable, or nothing when it is unset or not valid UTF-8.
[[nodiscard]] std::optional<std::string> env_var_opt(const char* name);

}  // namespace rux
