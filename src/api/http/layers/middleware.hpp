// The service's own middleware layers and the helpers behind them. Each factory wraps
// `next` and returns the wrapped service; the router (router.cpp) stacks them in their
// fixed order. A layer either answers by itself with an ErrorBody, or passes the request
// on and hands back (possibly rewritten) what comes back.
//
//   legacy_path_layer            old path words (workspaces, workflows...) onto current routes
//   map_error_responses_layer    plain-text error answers into ErrorBody JSON
//   limit_request_time_layer     408 at the request's deadline
//   check_request_origin_layer   403 for unsafe methods from a foreign origin
//   require_acceptable_encoding_layer  406 when no content coding can be served
//   set_organisation_header_layer      the path's organisation into `rux-organisation`
//
// The principal layers (API keys, app tokens), the SCIM error layer and the via-space
// layer are in principal_layers.hpp.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/http/service.hpp"

namespace rux {
struct AppState;
struct ServiceConfig;
}  // namespace rux

namespace rux::http {

struct Route;

// --- legacy paths

// The documented path templates split at '/', as ApiRouter::route_segments() gives them.
using RouteSegments = std::vector<std::vector<std::string>>;

// The current path that a path written with legacy segments stands for, or nothing: the
// first template (in the given order) that fits the path segment by segment, literal
// current names matching their legacy names, and that used at least one legacy name.
[[nodiscard]] std::optional<std::string> rewrite_legacy_path(const RouteSegments& templates, std::string_view path);

// The relative reference from `old_path` to `new_path` that the `link` header carries.
[[nodiscard]] std::string relative_successor(std::string_view old_path, std::string_view new_path);

// Runs before routing: a legacy path is rewritten onto its current route (query kept),
// and the answer, whatever its status, carries `deprecation`, `sunset` and a `link` to
// the successor. `templates` must outlive the layer.
[[nodiscard]] std::shared_ptr<const Service> legacy_path_layer(std::shared_ptr<const Service> next,
                                                               const RouteSegments& templates);

// --- error bodies

// The standard reason phrase of an HTTP status ("Not Found"), or "error" for a status
// without one.
[[nodiscard]] std::string_view reason_phrase(std::uint16_t status);

// A 4xx or 5xx answer in plain text (or without a content type) becomes an ErrorBody with
// the same status: the text as message (4xx only, at most 4096 bytes), else the reason
// phrase. Downloads (`content-disposition`) and JSON answers are left alone.
[[nodiscard]] std::shared_ptr<const Service> map_error_responses_layer(std::shared_ptr<const Service> next);

// --- time limit

// The time limit of a request by its matched route's class (Operation::time_limit): none
// for uploads, the image-upload limit, else (and without a matched route) the request
// limit.
[[nodiscard]] std::optional<std::chrono::milliseconds> request_time_limit(const Route* route,
                                                                          const ServiceConfig& config);

// Answers with a deferred answer whose work (the rest of the stack) starts when it is
// delivered, on the delivering thread, and answers 408 `request_timeout` at the deadline
// if the handler has not answered by then; the request's stop token is then set and the
// handler's late answer dropped. Without timers in the state the rest runs inline,
// without a limit. Only the answer's head is timed: a streamed body flows on.
[[nodiscard]] std::shared_ptr<const Service> limit_request_time_layer(std::shared_ptr<const Service> next,
                                                                      std::shared_ptr<const AppState> state);

// --- origin check

// The service's own origin always; the web view's origins only without a cookie.
[[nodiscard]] bool origin_allowed(std::string_view origin, const ServiceConfig& config, bool no_cookie);

// Refuses an unsafe request (not GET, HEAD or OPTIONS) from an origin that is not
// allowed: 403 `invalid_origin`. Routes registered as exempt (Operation::origin_exempt)
// and bearer requests without a cookie pass; a request that matched no route has no
// exemption.
[[nodiscard]] std::shared_ptr<const Service> check_request_origin_layer(std::shared_ptr<const Service> next,
                                                                        std::shared_ptr<const ServiceConfig> config);

// --- encoding gate

// False when `accept-encoding` rules out both gzip and the identity form.
[[nodiscard]] bool acceptable_encoding(const Headers& request_headers);

// 406 `not_acceptable` when no content coding the service can send is acceptable.
[[nodiscard]] std::shared_ptr<const Service> require_acceptable_encoding_layer(std::shared_ptr<const Service> next);

// --- organisation header

// Sets `rux-organisation` to the path's `{organisation_id}` as the path writes it,
// replacing what the client sent; requests without a matched route or without that
// parameter pass unchanged.
[[nodiscard]] std::shared_ptr<const Service> set_organisation_header_layer(std::shared_ptr<const Service> next);

}  // namespace rux::http
