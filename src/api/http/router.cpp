#include "api/http/router.hpp"

#include "api/http/error_body.hpp"
#include "api/http/handlers/handlers.hpp"
#include "api/http/json_body.hpp"
#include "api/http/layers/frame_layers.hpp"
#include "api/http/layers/middleware.hpp"
#include "api/http/layers/principal_layers.hpp"
#include "core/app_state.hpp"

namespace rux::http {
namespace {

// The innermost service: the matched route's handler, or the answer for a request that
// matched none.
class Dispatch final : public Service {
 public:
  explicit Dispatch(std::shared_ptr<const AppState> state) : state_(std::move(state)) {}

  Answer call(Request& request) const override {
    switch (request.routing) {
      case Request::Routing::Found: return request.route->handler(*state_, request);
      case Request::Routing::MethodNotAllowed: {
        // The framework's own plain answer; the error-body layer gives it its JSON form.
        Response r;
        r.status = 405;
        r.headers.set("allow", request.allowed_methods);
        return r;
      }
      case Request::Routing::BadParameter:
        return Response::text(400, "text/plain; charset=utf-8", "Invalid URL: a path parameter is not valid UTF-8");
      case Request::Routing::NotMatched: break;
    }
    return route_not_found();
  }

 private:
  std::shared_ptr<const AppState> state_;
};

// Matches the request's path, records the route on the request, then runs the stack.
class Routing final : public Service {
 public:
  Routing(const RouteTable& routes, std::shared_ptr<const Service> stack) : routes_(routes), stack_(std::move(stack)) {}

  Answer call(Request& request) const override {
    auto m = routes_.match(request.method, request.path);
    switch (m.kind) {
      case RouteTable::Match::Kind::Found:
        request.routing = Request::Routing::Found;
        request.route = m.route;
        request.params = std::move(m.params);
        break;
      case RouteTable::Match::Kind::MethodNotAllowed:
        request.routing = Request::Routing::MethodNotAllowed;
        request.allowed_methods = std::move(m.allowed);
        break;
      case RouteTable::Match::Kind::BadParameter: request.routing = Request::Routing::BadParameter; break;
      case RouteTable::Match::Kind::NotFound: request.routing = Request::Routing::NotMatched; break;
    }
    return stack_->call(request);
  }

 private:
  const RouteTable& routes_;
  std::shared_ptr<const Service> stack_;
};

}  // namespace

Response route_not_found() { return ErrorBody::to_json(AppError::not_found("route")); }

ApiRouter::ApiRouter(std::shared_ptr<const AppState> state, RouteTable routes, CredentialVerifiers verifiers)
    : state_(std::move(state)), routes_(std::move(routes)) {
  for (const auto& path : routes_.documented_paths()) {
    std::vector<std::string> segments;
    for (auto s : split_path(path)) segments.emplace_back(s);
    route_segments_.push_back(std::move(segments));
  }

  // Innermost first.
  std::shared_ptr<const Service> stack = std::make_shared<Dispatch>(state_);
  stack = set_organisation_header_layer(std::move(stack));
  stack = via_space_layer(std::move(stack));
  stack = require_acceptable_encoding_layer(std::move(stack));
  stack = api_key_layer(std::move(stack), std::move(verifiers.api_keys));
  stack = app_token_layer(std::move(stack), std::move(verifiers.app_tokens), state_->clock);
  stack = check_request_origin_layer(std::move(stack), state_->config);
  stack = limit_request_time_layer(std::move(stack), state_);
  stack = map_error_responses_layer(std::move(stack));
  stack = scim_error_layer(std::move(stack));
  stack = cors_layer(std::move(stack));
  stack = panic_layer(std::move(stack));
  stack = compression_layer(std::move(stack));
  stack = request_id_layer(std::move(stack), state_->random);
  // Legacy paths are rewritten before the path is matched.
  front_ = legacy_path_layer(std::make_shared<Routing>(routes_, std::move(stack)), route_segments_);
}

Answer ApiRouter::call(Request& request) const { return front_->call(request); }

const Route* ApiRouter::route_for(std::string_view method, std::string_view path) const {
  auto m = routes_.match(method, path);
  if (m.kind == RouteTable::Match::Kind::NotFound) {
    if (auto current = rewrite_legacy_path(route_segments_, path)) m = routes_.match(method, *current);
  }
  return m.kind == RouteTable::Match::Kind::Found ? m.route : nullptr;
}

bool ApiRouter::streams_body(std::string_view method, std::string_view path) const {
  const Route* route = route_for(method, path);
  return route && route->op.streamed_body;
}

std::optional<std::size_t> ApiRouter::body_limit(std::string_view method, std::string_view path) const {
  const Route* route = route_for(method, path);
  if (!route) return std::nullopt;
  if (route->op.body_limit) return *route->op.body_limit;
  // A route without a rule of its own: GET and HEAD carry no body, the rest JSON.
  if (method == "GET" || method == "HEAD") return 0;
  return kJsonBodyLimit;
}

void register_all_routes(RouteTable& routes) {
  register_public_routes(routes);
  register_me_routes(routes);
  register_ai_settings_routes(routes);
  register_space_routes(routes);
  register_folder_routes(routes);
  register_file_routes(routes);
  register_organisation_routes(routes);
  register_me_settings_routes(routes);
  register_auth_session_routes(routes);
  register_user_routes(routes);
  register_conversation_routes(routes);
  register_message_routes(routes);
  register_conversation_read_routes(routes);
  register_message_version_routes(routes);
  register_agent_model_routes(routes);
  register_data_export_routes(routes);
  register_space_join_routes(routes);
  register_usage_routes(routes);
  register_conversation_live_routes(routes);
  register_entry_routes(routes);
  register_user_change_routes(routes);
  register_member_change_routes(routes);
  register_conversation_people_routes(routes);
  register_profile_routes(routes);
  register_queue_routes(routes);
  register_conversation_change_routes(routes);
  register_file_version_routes(routes);
  register_trash_routes(routes);
  register_space_connection_routes(routes);
  register_search_routes(routes);
}

std::shared_ptr<const ApiRouter> build_router(std::shared_ptr<const AppState> state) {
  RouteTable routes;
  register_all_routes(routes);
  // No key store or app-token vault exists yet: without verifiers every key and token is
  // answered as unknown.
  return std::make_shared<ApiRouter>(std::move(state), std::move(routes));
}

}  // namespace rux::http
