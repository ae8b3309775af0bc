// Reading a JSON request body.
//
// The refusals of every JSON body, all code `invalid_body`: 415 when the content type is
// not JSON, 413 past the 2 MiB limit, 400 when the text is not JSON, 422 when the JSON
// does not fit the handler's type. Syntax is checked without recursion and nesting is
// bounded, so a hostile body cannot exhaust the stack.
#pragma once

#include <cstddef>
#include <string_view>

#include "api/http/request.hpp"
#include "base/app_error.hpp"
#include "base/record_codec.hpp"

namespace boost::json {
class value;
}

namespace rux::http {

inline constexpr std::size_t kJsonBodyLimit = 2u << 20;
inline constexpr std::size_t kJsonDepthLimit = 128;

enum class BodyRejection { NotJsonContentType, TooLong, Unreadable, NotJson, WrongShape };

// The AppError of a refusal; `cause` follows the fixed text after ": ".
[[nodiscard]] AppError body_rejection_to_error(BodyRejection rejection, std::string_view cause);
// 400 `invalid_query` "Failed to deserialize query string: <cause>".
[[nodiscard]] AppError query_rejection_to_error(std::string_view cause);

// True for `application/json` and `application/<anything>+json`, parameters allowed.
[[nodiscard]] bool is_json_content_type(std::string_view content_type);

// The body text, once its content type and size pass.
[[nodiscard]] Result<std::string_view> json_body_text(const Request& request);

// The body as any JSON value.
[[nodiscard]] Result<boost::json::value> read_json_value(const Request& request);

// The alias of a body field (`workspace_id` gives `space_id`), empty when it has none.
[[nodiscard]] std::string_view body_field_alias(std::string_view field);

// The AppError of a failed body read: a syntax failure is 400, a shape failure 422.
[[nodiscard]] AppError body_read_error(const ReadError& error);

// The body read as the record type `T`, either spelling of an aliased key accepted.
template <class T>
[[nodiscard]] Result<T> read_json_body(const Request& request) {
  auto text = json_body_text(request);
  if (!text) return std::unexpected(std::move(text.error()));
  auto record = read_request_body<T>(*text, &body_field_alias);
  if (!record) return std::unexpected(body_read_error(record.error()));
  return std::move(*record);
}

}  // namespace rux::http
