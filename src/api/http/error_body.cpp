#include "api/http/error_body.hpp"

#include <algorithm>

#include <boost/json.hpp>

#include "api/http/aliasing.hpp"
#include "base/json_writer.hpp"

namespace rux::http {

std::string ErrorBody::text(const AppError& error) {
  std::string out;
  out.reserve(128);
  out += R"({"error":{"code":)";
  append_json_string(out, error.code);
  out += R"(,"message":)";
  append_json_string(out, error.message);
  if (error.field) {
    out += R"(,"field":)";
    append_json_string(out, *error.field);
  }
  if (error.reason) {
    out += R"(,"reason":)";
    append_json_string(out, *error.reason);
  }
  if (error.details) {
    out += R"(,"details":)";
    write_json(out, *error.details, KeyOrder::Sorted);
  }
  out += "}}";
  return out;
}

Response ErrorBody::to_json(const AppError& error) {
  Response r = Response::json(error.status, text(error));
  if (error.code == "unavailable") r.headers.set("retry-after", "2");
  return r;
}

void write_error_detail(boost::json::object& into, std::string_view key, const AppError& error) {
  boost::json::object detail;
  serialize_field_aliased(detail, "code", error.code);
  serialize_field_aliased(detail, "message", error.message);
  if (error.field) serialize_field_aliased(detail, "field", *error.field);
  if (error.reason) serialize_field_aliased(detail, "reason", *error.reason);
  if (error.details) serialize_field_aliased(detail, "details", *error.details);
  into[key] = std::move(detail);
}

Response answer_by_status_class(const AppError& error, std::span<const std::uint16_t> kept) {
  AppError shown = error;
  if (error.code == "unavailable") {
    shown.status = 503;
  } else if (std::find(kept.begin(), kept.end(), error.status) == kept.end()) {
    shown.status = 500;
  }
  return ErrorBody::to_json(shown);
}

}  // namespace rux::http
