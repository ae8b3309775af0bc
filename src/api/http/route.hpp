// Routes: one registration per operation, carrying its handler, what the API
// description says of it (method, path template, operation id, tag, key scope, the
// statuses it may answer) and the rules the layers apply to it (time limit, origin
// check, app tokens, error statuses). The route table, the documented templates, the
// key-scope table and the description all derive from these registrations, and the
// router matches a request once and leaves its route on the request, so no layer keeps
// a list of templates of its own: a route that needs a rule says so where it is
// registered, and a rule cannot be lost to a typo in a second copy of its path.
//
// Matching works on the raw path: literal segments compare byte for byte with the
// undecoded text, and only parameter segments are percent-decoded. A literal segment
// takes precedence over a parameter at the same place.
//
// Handlers are written in the typed form of api/http/handler.hpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/http/key_scope.hpp"
#include "api/http/request.hpp"
#include "api/http/response.hpp"

namespace rux {
struct AppState;
}

namespace rux::http {

// How long a route may take to produce the head of its answer.
enum class TimeLimit : std::uint8_t {
  Standard,     // the request limit (ServiceConfig::request_time_limit)
  ImageUpload,  // the image-upload limit (ServiceConfig::image_upload_time_limit)
  None,         // uploads of any size: as long as the client needs to send them
};

// What an app token may do on a route; routes without it are closed to app tokens.
struct AppRoute {
  enum class Kind : std::uint8_t {
    Files,         // the files of the token's space
    Instance,      // the token's own app instance ({app_id}, {instance_id})
    Conversation,  // the conversation of the session that owns the token ({conversation_id})
    Collection,    // a record collection the app declares ({name})
  } kind = Kind::Files;
  bool write = false;  // needs a token with write access

  friend bool operator==(const AppRoute&, const AppRoute&) = default;
};

// One operation: its documented side and the rules of the layers.
struct Operation {
  std::string_view method = {};        // "GET", "POST", ...
  std::string_view path = {};          // the template, e.g. "/v1/organisations/{organisation_id}"
  std::string_view operation_id = {};  // e.g. "healthz"
  std::string_view tag = {};
  // What API keys and tokens need (key_scope.hpp); empty closes the route to them.
  // "scim" also marks a SCIM protocol route, whose errors are answered in SCIM form.
  std::string_view key_scope = {};
  std::vector<std::uint16_t> statuses = {};  // documented answers
  TimeLimit time_limit = TimeLimit::Standard;
  // Unsafe requests pass the origin check: callers that are no signed-in person's
  // browser (webhooks, share links, chat platforms' callbacks).
  bool origin_exempt = false;
  // How app tokens may use the route; needs {organisation_id} and {space_id}.
  std::optional<AppRoute> app_token = {};
  // Routes that answer without a signed-in person show only a few error statuses: an
  // error of the handler is answered 503 with Retry-After when its code is
  // `unavailable`, with its own status when that is among `statuses`, else 500.
  // Otherwise every error is answered with its own status.
  bool narrow_errors = false;
  // The largest request body the route reads, in bytes; a longer one is refused with 413
  // before it is read. Unset: none for GET and HEAD, the JSON reader's limit for the rest.
  std::optional<std::size_t> body_limit = {};
  // The body is an upload: the listener admits it by its Content-Length (within
  // `body_limit`) before reading it, then hands it to the handler as it arrives
  // (Request::body_stream), holding back while the handler is behind. The handler runs
  // where waiting for the client is allowed, not on a network thread.
  bool streamed_body = false;
};

// A handler over the request as it is. Features write the typed form
// (api/http/handler.hpp), which add_route turns into this; the raw form is for answers
// that form cannot give (the frame's own tests of plain-text and malformed answers).
using Handler = std::function<Answer(const AppState&, Request&)>;

struct Route {
  Operation op;  // its texts view `texts`, so a registration may build them at run time
  Handler handler;
  std::array<std::string, 5> texts;  // method, path, operation id, tag, key scope
  // The template split at '/', the empty segment before the first '/' included.
  std::vector<std::string> segments;
  // `op.key_scope` read once; none when the route names no requirement.
  std::optional<EndpointScope> key_scope;

  [[nodiscard]] bool is_scim() const { return key_scope && key_scope->kind == EndpointScope::Kind::Scim; }
  // Whether the template has the parameter `{name}`.
  [[nodiscard]] bool has_parameter(std::string_view name) const;

  [[nodiscard]] static bool is_parameter_segment(std::string_view segment);
};

class RouteTable {
 public:
  RouteTable();
  ~RouteTable();
  RouteTable(RouteTable&&) noexcept;
  RouteTable& operator=(RouteTable&&) noexcept;

  // Registers a route with a handler that takes the request as it is (the typed form,
  // api/http/handler.hpp, registers through this). Two routes with one method and
  // template, a template that does not start with '/', an unknown key scope or an app
  // token rule without the parameters it checks are faults of the program: it stops at
  // start-up. So is a name of `path_keys` (what the handler reads of the path) that is
  // no parameter of the template.
  void add(Operation op, Handler handler, std::span<const std::string_view> path_keys = {});

  struct Match {
    enum class Kind { Found, MethodNotAllowed, NotFound, BadParameter } kind = Kind::NotFound;
    const Route* route = nullptr;
    std::vector<PathParam> params = {};
    std::string allowed = {};  // for MethodNotAllowed: the methods the path has, comma-separated
  };
  // Matches a raw path. A HEAD request matches the route of GET.
  [[nodiscard]] Match match(std::string_view method, std::string_view raw_path) const;

  [[nodiscard]] const std::vector<std::unique_ptr<Route>>& routes() const { return routes_; }
  // One template per distinct documented path, in ascending byte order.
  [[nodiscard]] std::vector<std::string> documented_paths() const;

 private:
  struct Node;
  std::vector<std::unique_ptr<Route>> routes_;
  std::unique_ptr<Node> root_;
};

// Splits a path or template at '/', keeping the empty segment before the first '/'.
[[nodiscard]] std::vector<std::string_view> split_path(std::string_view path);

// Percent-decodes `text`. Nothing when the result is not valid UTF-8; a '%' not followed
// by two hex digits stays as written.
[[nodiscard]] std::optional<std::string> percent_decode_utf8(std::string_view text);

}  // namespace rux::http
