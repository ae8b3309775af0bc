#include "api/http/json_body.hpp"

#include <boost/json.hpp>

#include "api/http/aliasing.hpp"
#include "base/ascii.hpp"

namespace rux::http {

AppError body_rejection_to_error(BodyRejection rejection, std::string_view cause) {
  auto with_cause = [&](std::uint16_t status, std::string_view text) {
    std::string message(text);
    message += ": ";
    message += cause;
    return AppError::make(status, "invalid_body", message);
  };
  switch (rejection) {
    case BodyRejection::NotJsonContentType:
      return AppError::make(415, "invalid_body", "Expected request with `Content-Type: application/json`");
    case BodyRejection::TooLong: return with_cause(413, "Failed to buffer the request body");
    case BodyRejection::Unreadable: return with_cause(400, "Failed to buffer the request body");
    case BodyRejection::NotJson: return with_cause(400, "Failed to parse the request body as JSON");
    case BodyRejection::WrongShape: return with_cause(422, "Failed to deserialize the JSON body into the target type");
  }
  return AppError::internal();
}

AppError query_rejection_to_error(std::string_view cause) {
  std::string message = "Failed to deserialize query string: ";
  message += cause;
  return AppError::make(400, "invalid_query", message);
}

bool is_json_content_type(std::string_view content_type) {
  std::string_view essence = content_type.substr(0, content_type.find(';'));
  while (!essence.empty() && (essence.back() == ' ' || essence.back() == '\t')) essence.remove_suffix(1);
  const std::string lower = ascii_lowercase(essence);
  if (!lower.starts_with("application/")) return false;
  const std::string_view subtype = std::string_view(lower).substr(12);
  return subtype == "json" || (subtype.size() > 5 && subtype.ends_with("+json"));
}

Result<std::string_view> json_body_text(const Request& request) {
  const auto content_type = request.headers.find("content-type");
  if (!content_type || !is_json_content_type(*content_type)) {
    return std::unexpected(body_rejection_to_error(BodyRejection::NotJsonContentType, ""));
  }
  if (request.body.size() > kJsonBodyLimit) {
    return std::unexpected(body_rejection_to_error(BodyRejection::TooLong, "length limit exceeded"));
  }
  return std::string_view(request.body);
}

Result<boost::json::value> read_json_value(const Request& request) {
  auto text = json_body_text(request);
  if (!text) return std::unexpected(std::move(text.error()));
  boost::json::parse_options options;
  options.max_depth = kJsonDepthLimit;
  boost::system::error_code ec;
  boost::json::value value = boost::json::parse(*text, ec, {}, options);
  if (ec) return std::unexpected(body_rejection_to_error(BodyRejection::NotJson, ec.message()));
  return value;
}

std::string_view body_field_alias(std::string_view field) {
  const auto alias = aliased_key(field);
  return alias ? *alias : std::string_view();
}

AppError body_read_error(const ReadError& error) {
  return body_rejection_to_error(error.kind == ReadErrorKind::Syntax ? BodyRejection::NotJson : BodyRejection::WrongShape,
                                 error.message);
}

}  // namespace rux::http
