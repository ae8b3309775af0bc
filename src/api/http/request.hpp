// Request: one HTTP request as every layer and handler sees it, whether it came over a
// network listener or through the desktop bridge.
//
// The path is kept raw (percent escapes intact): routes match literal segments on the
// raw text and decode only their parameters. Held by shared pointer, because a request
// may outlive the call that started it (a deferred answer, a time limit).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/http/headers.hpp"

namespace rux::http {

struct Route;

// A path parameter of a matched route.
struct PathParam {
  std::string_view name;  // as the template writes it, without the braces
  std::string value;      // percent-decoded
  std::string raw;        // as the path has it
};
struct KeyPrincipal;
struct AppPrincipal;
class BodyStream;

struct Request : std::enable_shared_from_this<Request> {
  std::string method;  // as sent, e.g. "GET"
  std::string path;    // raw, without the query
  std::string query;   // raw, after the '?', empty when there is none
  Headers headers;
  std::string body;
  // The body of a route that reads it as it arrives (an upload, see Operation's
  // `streamed_body`): the listener fills it while the handler runs, and `body` stays
  // empty. None for other requests, and where the whole body is handed over at once
  // (the desktop bridge).
  std::shared_ptr<BodyStream> body_stream;
  // The address of the connection's other end, as the listener recorded it; none for a
  // request that came without a connection (the desktop command bridge, tests).
  std::optional<std::string> peer_address;

  // Set by the router once it has matched the path (once, before the layers run): the
  // layers read their route's rules from `route->op`, the handler its parameters.
  enum class Routing : std::uint8_t { NotMatched, Found, MethodNotAllowed, BadParameter };
  Routing routing = Routing::NotMatched;
  const Route* route = nullptr;       // when Found
  std::string allowed_methods;        // when MethodNotAllowed
  std::vector<PathParam> params;      // when Found

  // Set when the answer is no longer wanted (time limit, dropped connection, bridge
  // cancel); long work checks it.
  std::stop_source stop;

  // Left by the API-key and app-token layers once they accepted the request's credential.
  std::shared_ptr<const KeyPrincipal> key_principal;
  std::shared_ptr<const AppPrincipal> app_principal;

  [[nodiscard]] static std::shared_ptr<Request> make(std::string method, std::string_view target);

  // A path parameter of the matched route, decoded.
  [[nodiscard]] std::optional<std::string_view> param(std::string_view name) const;
  // The same parameter as the path writes it, percent escapes intact.
  [[nodiscard]] std::optional<std::string_view> raw_param(std::string_view name) const;
  [[nodiscard]] std::stop_token stop_token() const { return stop.get_token(); }
};

}  // namespace rux::http
