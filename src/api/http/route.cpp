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

void RouteTable::add(Operation op, Handler handler) {
  if (op.path.empty() || op.path.front() != '/') {
    std::fprintf(stderr, "rux: invalid route template %.*s\n", static_cast<int>(op.path.size()), op.path.data());
    std::abort();
  }
  // A key scope that names nothing known would close the route to keys without a word:
  // a typo ("files:reed") is a fault of the program, like a malformed template.
  if (!op.key_scope.empty() && !parse_endpoint_scope(op.key_scope)) {
    std::fprintf(stderr, "rux: unknown key scope %.*s of %.*s\n", static_cast<int>(op.key_scope.size()),
                 op.key_scope.data(), static_cast<int>(op.path.size()), op.path.data());
    std::abort();
  }
  auto route = std::make_unique<Route>();
  route->op = std::move(op);
  route->handler = std::move(handler);
  for (auto seg : split_path(route->op.path)) route->segments.emplace_back(seg);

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
  for (const Route* other : node->routes) {
    if (other->op.method == route->op.method) {
      std::fprintf(stderr, "rux: route registered twice: %.*s %.*s\n", static_cast<int>(route->op.method.size()),
                   route->op.method.data(), static_cast<int>(route->op.path.size()), route->op.path.data());
      std::abort();
    }
  }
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
    auto decoded = percent_decode_utf8(values[v++]);
    if (!decoded) {
      m.kind = Match::Kind::BadParameter;
      m.params.clear();
      return m;
    }
    m.params.emplace_back(std::string_view(seg).substr(1, seg.size() - 2), std::move(*decoded));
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
