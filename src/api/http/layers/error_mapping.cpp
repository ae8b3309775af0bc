// Error-body mapping: the frame's own error answers (405 for a method the path does not
// serve, 400 for an unreadable path parameter, body and query refusals written as plain
// text) get the JSON ErrorBody that every other error of the API has.
#include "api/http/error_body.hpp"
#include "api/http/header_values.hpp"
#include "api/http/layers/middleware.hpp"
#include "base/unicode_text.hpp"

namespace rux::http {
namespace {

constexpr std::size_t kMaxBodyRead = 4096;

std::string_view code_for(std::uint16_t status) {
  switch (status) {
    case 404: return "not_found";
    case 405: return "method_not_allowed";
    case 413: return "payload_too_large";
    case 415: return "unsupported_media_type";
    case 422: return "validation_failed";
    default: return status >= 500 ? "internal" : "bad_request";
  }
}

bool is_candidate(const Response& r) {
  if (r.status < 400 || r.status > 599) return false;
  const auto type = r.headers.find("content-type");
  const bool plain = !type || !is_visible_ascii(*type) || type->starts_with("text/plain");
  return plain && !r.headers.contains("content-disposition");
}

Response rewrite(Response r) {
  std::string message;
  // A streamed body is not read here: it gets the reason phrase, and its producer stops.
  if (r.stream) {
    r.stream->cancel();
  } else if (r.status < 500 && r.body.size() <= kMaxBodyRead) {
    message = std::string(trim_white_space(utf8_lossy(r.body)));
  }
  if (message.empty()) message = std::string(reason_phrase(r.status));
  Response out = ErrorBody::to_json(AppError::make(r.status, code_for(r.status), message));
  // The old headers replace the new answer's of the same name, every value kept (two
  // `set-cookie` stay two); the new answer has only its own content type to lose.
  for (const auto& h : r.headers.entries()) {
    if (h.name == "content-type" || h.name == "content-length" || h.name == "content-encoding") continue;
    out.headers.remove(h.name);
  }
  for (const auto& h : r.headers.entries()) {
    if (h.name == "content-type" || h.name == "content-length" || h.name == "content-encoding") continue;
    out.headers.add(h.name, h.value);
  }
  return out;
}

class MapErrorResponses final : public Layer {
 public:
  using Layer::Layer;

  Answer call(Request& request) const override {
    return next().call(request).map([](Response r) { return is_candidate(r) ? rewrite(std::move(r)) : r; });
  }
};

}  // namespace

std::string_view reason_phrase(std::uint16_t status) {
  switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "error";
  }
}

std::shared_ptr<const Service> map_error_responses_layer(std::shared_ptr<const Service> next) {
  return std::make_shared<MapErrorResponses>(std::move(next));
}

}  // namespace rux::http
