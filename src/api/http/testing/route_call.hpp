// One request through the router over a test's application state, answered on the
// calling thread. Tests only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json.hpp>

#include "api/http/handlers/handlers.hpp"
#include "api/http/router.hpp"
#include "core/app_state.hpp"

namespace rux::http::testing {

struct Called {
  std::uint16_t status = 0;
  std::string body;
  Headers headers;

  [[nodiscard]] boost::json::value json() const { return boost::json::parse(body); }
  // "<code>: <message>" of an error answer.
  [[nodiscard]] std::string error() const {
    const boost::json::value v = json();
    const auto& e = v.at("error").as_object();
    return std::string(e.at("code").as_string()) + ": " + std::string(e.at("message").as_string());
  }
  // Every value of a header, in order.
  [[nodiscard]] std::vector<std::string> all(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& h : headers.entries())
      if (h.name == name) out.push_back(h.value);
    return out;
  }
};

// A state the test keeps by value, shared without being owned.
[[nodiscard]] inline std::shared_ptr<const AppState> borrowed(const AppState& state) {
  return std::shared_ptr<const AppState>(std::shared_ptr<const AppState>{}, &state);
}

// `headers` are added as given; a body is sent as JSON unless a content type is given.
inline Called call_route(std::shared_ptr<const AppState> state, std::string_view method, std::string_view target,
                         std::optional<std::string> body = std::nullopt,
                         std::vector<std::pair<std::string, std::string>> headers = {}) {
  RouteTable routes;
  register_all_routes(routes);
  ApiRouter router(std::move(state), std::move(routes));
  auto request = Request::make(std::string(method), std::string(target));
  bool typed = false;
  for (const auto& [name, value] : headers) {
    request->headers.add(name, value);
    typed = typed || name == "content-type";
  }
  if (body) {
    if (!typed) request->headers.add("content-type", "application/json");
    request->body = std::move(*body);
  }
  Answer answer = router.call(*request);
  std::optional<Response> out;
  std::move(answer).deliver([&](detail::Pending::Outcome o) { out = std::get<Response>(std::move(o)); });
  if (!out) return {};
  // A streamed body is read to its end as the listener would, while the producer has
  // it ready (a test's producers finish without waiting on anything else).
  if (out->stream) {
    for (;;) {
      auto pulled = out->stream->pull();
      if (pulled.state != BodyStream::State::Chunk) break;
      out->body += pulled.chunk;
    }
  }
  return {out->status, out->body, out->headers};
}

}  // namespace rux::http::testing
