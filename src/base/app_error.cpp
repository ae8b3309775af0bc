#include "base/app_error.hpp"

#include <cstdlib>

#include <boost/json/value.hpp>

#include "base/utf8.hpp"

namespace rux {

AppError AppError::make(std::uint16_t status, std::string_view code, std::string_view message) {
  AppError e;
  e.status = status;
  e.code = std::string(code);
  e.message = std::string(message);
  return e;
}

AppError AppError::validation(std::string_view field, std::string_view reason, std::string_view message) {
  AppError e = make(422, "validation_failed", message);
  e.field = std::string(field);
  e.reason = std::string(reason);
  return e;
}

AppError AppError::internal() { return make(500, "internal", "an internal error occurred"); }

AppError AppError::not_found(std::string_view what) {
  std::string message(what);
  message += " not found";
  return make(404, "not_found", message);
}

AppError& AppError::with_details(boost::json::value v) & {
  details = std::make_shared<const boost::json::value>(std::move(v));
  return *this;
}

AppError&& AppError::with_details(boost::json::value v) && {
  details = std::make_shared<const boost::json::value>(std::move(v));
  return std::move(*this);
}

std::string AppError::text() const { return code + ": " + message; }

bool operator==(const AppError& a, const AppError& b) {
  const bool same_details = a.details == b.details || (a.details && b.details && *a.details == *b.details);
  return a.status == b.status && a.code == b.code && a.message == b.message && a.field == b.field &&
         a.reason == b.reason && same_details;
}

std::optional<std::string> env_var_opt(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace rux
