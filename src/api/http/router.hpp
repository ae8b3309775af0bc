// The API router: every route behind the middleware stack, in one service.
//
// `build_router` registers every route, derives the documented path templates, and
// wraps routing in the layers in their fixed order. A request meets, outermost first:
// legacy paths (before any routing), request id, compression, panic catching, CORS,
// error-body mapping, the time limit, the origin check, app-token and API-key
// principals, the encoding gate, the via-space scope and the organisation header; then
// the matched route's handler or the not-found fallback. The router is immutable once
// built and shared by every request.
//
// The time limit keeps its deadlines on the state's timers; a state without them (tests
// of single layers, in-process benchmarks) runs every request without a limit.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "api/http/route.hpp"
#include "api/http/service.hpp"

namespace rux {
struct AppState;
}

namespace rux::http {

class ApiKeyVerifier;
class AppTokenVerifier;

// What checks API keys and app tokens against the stores and the vault; without one, a
// key or token of that kind is answered as unknown (401).
struct CredentialVerifiers {
  std::shared_ptr<const ApiKeyVerifier> api_keys;
  std::shared_ptr<const AppTokenVerifier> app_tokens;
};

class ApiRouter final : public Service {
 public:
  ApiRouter(std::shared_ptr<const AppState> state, RouteTable routes, CredentialVerifiers verifiers = {});
  // The stack refers to the route table and templates held here, so the router stays put.
  ApiRouter(const ApiRouter&) = delete;
  ApiRouter& operator=(const ApiRouter&) = delete;

  // Answers one request. With timers in the state the answer is deferred: the handler
  // runs, on the delivering thread, when the answer is delivered, and the deadline may
  // complete it first. Without them the handler runs here, on the calling thread.
  [[nodiscard]] Answer call(Request& request) const override;
  // The matched route's body limit (legacy paths matched as their current form); none
  // for a path that matches no route.
  [[nodiscard]] std::optional<std::size_t> body_limit(std::string_view method, std::string_view path) const override;
  // Whether the matched route reads its body as it arrives.
  [[nodiscard]] bool streams_body(std::string_view method, std::string_view path) const override;

  [[nodiscard]] const RouteTable& routes() const { return routes_; }
  // The documented path templates split at '/', in ascending byte order of the path.
  [[nodiscard]] const std::vector<std::vector<std::string>>& route_segments() const { return route_segments_; }

 private:
  // The route a request would reach, legacy paths matched as their current form.
  [[nodiscard]] const Route* route_for(std::string_view method, std::string_view path) const;

  std::shared_ptr<const AppState> state_;
  RouteTable routes_;
  std::vector<std::vector<std::string>> route_segments_;
  std::shared_ptr<const Service> front_;
};

// Registers every route of the API.
void register_all_routes(RouteTable& routes);

[[nodiscard]] std::shared_ptr<const ApiRouter> build_router(std::shared_ptr<const AppState> state);

// The answer for a path that matches no route: 404 `not_found` "route not found".
[[nodiscard]] Response route_not_found();

}  // namespace rux::http
