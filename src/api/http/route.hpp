// Routes: one registration per operation, carrying its handler and what the API
// description says of it (method, path template, operation id, tag, key scope, the
// statuses it may answer). The route table, the documented templates, the key-scope
// table and the description all derive from these registrations, so they cannot drift.
//
// Matching works on the raw path: literal segments compare byte for byte with the
// undecoded text, and only parameter segments are percent-decoded. A literal segment
// takes precedence over a parameter at the same place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/http/request.hpp"
#include "api/http/response.hpp"

namespace rux {
struct AppState;
}

namespace rux::http {

// The documented side of a route.
struct Operation {
  std::string_view method = {};        // "GET", "POST", ...
  std::string_view path = {};          // the template, e.g. "/v1/organisations/{organisation_id}"
  std::string_view operation_id = {};  // e.g. "healthz"
  std::string_view tag = {};
  std::string_view key_scope = {};     // the API-key scope the route needs ("public" for none)
  std::vector<std::uint16_t> statuses = {};  // documented answers
  // The largest request body the route reads, in bytes; a longer one is refused with 413
  // before it is read. Unset: none for GET and HEAD, the JSON reader's limit for the rest.
  std::optional<std::size_t> body_limit = {};
};

using Handler = std::function<Answer(const AppState&, Request&)>;

struct Route {
  Operation op;
  Handler handler;
  // The template split at '/', the empty segment before the first '/' included.
  std::vector<std::string> segments;

  [[nodiscard]] static bool is_parameter_segment(std::string_view segment);
};

class RouteTable {
 public:
  RouteTable();
  ~RouteTable();
  RouteTable(RouteTable&&) noexcept;
  RouteTable& operator=(RouteTable&&) noexcept;

  // Registers a route. Two routes with one method and template, or a template that does
  // not start with '/', are faults of the program: it stops at start-up.
  void add(Operation op, Handler handler);

  struct Match {
    enum class Kind { Found, MethodNotAllowed, NotFound, BadParameter } kind = Kind::NotFound;
    const Route* route = nullptr;
    std::vector<std::pair<std::string_view, std::string>> params = {};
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
