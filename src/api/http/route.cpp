#include "api/http/route.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "api/http/key_scope.hpp"
#include "base/ascii.hpp"
#include "base/utf8.hpp"

namespace rux::http {

struct RouteTable::Node {
  std::map<std::string, std::unique_ptr<Node>, std::less<>> literals;
  std::unique_ptr<Node> parameter;
  std::vector<const Route*> routes;  // the routes ending here, one per method
};

RouteTable::RouteTable() : root_(std::make_unique<Node>()) {}
RouteTable::~RouteTable() = default;
RouteTable::RouteTable(RouteTable&&) noexcept = default;
RouteTable& RouteTable::operator=(RouteTable&&) noexcept = default;

bool Route::is_parameter_segment(std::string_view segment) {
  return segment.size() >= 2 && segment.front() == '{' && segment.back() == '}';
}

std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const auto slash = path.find('/', start);
    out.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

std::optional<std::string> percent_decode_utf8(std::string_view text) {
  std::string out = percent_decode(text);
  if (!is_valid_utf8(out)) return std::nullopt;
  return out;
}

bool Route::has_parameter(std::string_view name) const {
  return std::any_of(segments.begin(), segments.end(), [&](const std::string& s) {
    return is_parameter_segment(s) && std::string_view(s).substr(1, s.size() - 2) == name;
  });
}

namespace {

[[noreturn]] void registration_fault(std::string_view what, const Operation& op) {
  std::fprintf(stderr, "rux: %.*s: %.*s %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(op.method.size()), op.method.data(), static_cast<int>(op.path.size()), op.path.data());
  std::abort();
}

// The parameters an app token's rule compares with the token's claims.
std::vector<std::string_view> app_token_parameters(AppRoute::Kind kind) {
  std::vector<std::string_view> names = {"organisation_id", "space_id"};
  switch (kind) {
    case AppRoute::Kind::Files: break;
    case AppRoute::Kind::Instance: names.insert(names.end(), {"app_id", "instance_id"}); break;
    case AppRoute::Kind::Conversation: names.push_back("conversation_id"); break;
    case AppRoute::Kind::Collection: names.push_back("name"); break;
  }
  return names;
}

}  // namespace

void RouteTable::add(Operation op, Handler handler, std::span<const std::string_view> path_keys) {
  if (op.path.empty() || op.path.front() != '/') registration_fault("invalid route template", op);
  auto route = std::make_unique<Route>();
  // A key scope that names nothing known would close the route to keys without a word:
  // a typo ("files:reed") is a fault of the program, like a malformed template.
  if (!op.key_scope.empty()) {
    route->key_scope = parse_endpoint_scope(op.key_scope);
    if (!route->key_scope) registration_fault("unknown key scope " + std::string(op.key_scope), op);
  }
  route->op = std::move(op);
  route->texts = {std::string(route->op.method), std::string(route->op.path), std::string(route->op.operation_id),
                  std::string(route->op.tag), std::string(route->op.key_scope)};
  route->op.method = route->texts[0];
  route->op.path = route->texts[1];
  route->op.operation_id = route->texts[2];
  route->op.tag = route->texts[3];
  route->op.key_scope = route->texts[4];
  route->handler = std::move(handler);
  for (auto seg : split_path(route->op.path)) route->segments.emplace_back(seg);
  // An app token's rule without the parameter it compares would let the token past it.
  if (route->op.app_token) {
    for (const auto name : app_token_parameters(route->op.app_token->kind))
      if (!route->has_parameter(name)) registration_fault("app-token route without {" + std::string(name) + "}", route->op);
  }
  for (const auto key : path_keys)
    if (!route->has_parameter(key)) registration_fault("handler reads a path parameter {" + std::string(key) + "} the template lacks", route->op);

  Node* node = root_.get();
  for (const auto& seg : route->segments) {
    if (Route::is_parameter_segment(seg)) {
      if (!node->parameter) node->parameter = std::make_unique<Node>();
      node = node->parameter.get();
    } else {
      auto& child = node->literals[seg];
      if (!child) child = std::make_unique<Node>();
      node = child.get();
    }
  }
  for (const Route* other : node->routes)
    if (other->op.method == route->op.method) registration_fault("route registered twice", route->op);
  node->routes.push_back(route.get());
  routes_.push_back(std::move(route));
}

namespace {

// Finds the node that ends the path, literals before parameters, backtracking when a
// literal branch leads nowhere. `values` collects the raw parameter segments.
template <class Node>
const Node* find_node(const Node* node, const std::vector<std::string_view>& segs, std::size_t i,
                      std::vector<std::string_view>& values) {
  if (i == segs.size()) return node->routes.empty() ? nullptr : node;
  if (auto it = node->literals.find(segs[i]); it != node->literals.end()) {
    if (const Node* found = find_node(it->second.get(), segs, i + 1, values)) return found;
  }
  if (node->parameter && !segs[i].empty()) {
    values.push_back(segs[i]);
    if (const Node* found = find_node(node->parameter.get(), segs, i + 1, values)) return found;
    values.pop_back();
  }
  return nullptr;
}

}  // namespace

RouteTable::Match RouteTable::match(std::string_view method, std::string_view raw_path) const {
  Match m{Match::Kind::NotFound};
  const auto segs = split_path(raw_path);
  std::vector<std::string_view> values;
  const Node* node = find_node(root_.get(), segs, 0, values);
  if (!node) return m;

  const Route* route = nullptr;
  for (const Route* r : node->routes)
    if (r->op.method == method) route = r;
  if (!route && method == "HEAD") {
    for (const Route* r : node->routes)
      if (r->op.method == "GET") route = r;
  }
  if (!route) {
    m.kind = Match::Kind::MethodNotAllowed;
    for (const Route* r : node->routes) {
      if (!m.allowed.empty()) m.allowed += ',';
      m.allowed += r->op.method;
      if (r->op.method == "GET") m.allowed += ",HEAD";
    }
    return m;
  }

  std::size_t v = 0;
  for (const auto& seg : route->segments) {
    if (!Route::is_parameter_segment(seg)) continue;
    const std::string_view raw = values[v++];
    auto decoded = percent_decode_utf8(raw);
    if (!decoded) {
      m.kind = Match::Kind::BadParameter;
      m.params.clear();
      return m;
    }
    m.params.push_back({std::string_view(seg).substr(1, seg.size() - 2), std::move(*decoded), std::string(raw)});
  }
  m.kind = Match::Kind::Found;
  m.route = route;
  return m;
}

std::vector<std::string> RouteTable::documented_paths() const {
  std::set<std::string> paths;
  for (const auto& r : routes_) paths.emplace(r->op.path);
  return {paths.begin(), paths.end()};
}

}  // namespace rux::http
