// Legacy paths: older clients write `workspaces`, `workflows` and their kin where the
// routes now read `spaces` and `flows`. Such a path is mapped onto the route template
// it fits and served as the current path; its answer says the old form is deprecated.
#include <array>
#include <utility>

#include "api/http/layers/middleware.hpp"
#include "api/http/route.hpp"

namespace rux::http {
namespace {

// current segment, legacy segment
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kLegacySegments = {{
    {"spaces", "workspaces"},
    {"flows", "workflows"},
    {"flow-runs", "workflow-runs"},
    {"public-spaces", "public-workspaces"},
    {"share-spaces", "share-workspaces"},
    {"space-connections", "workspace-connections"},
    {"space-graph", "workspace-graph"},
}};

// 2026-11-24T00:00:00Z as an RFC 9745 structured date.
constexpr std::string_view kDeprecation = "@1795478400";
static_assert(1795478400 == 20781 * 86400, "the deprecation instant is a midnight");
constexpr std::string_view kSunset = "Mon, 31 May 2027 00:00:00 GMT";

bool is_legacy_segment(std::string_view segment) {
  for (const auto& [current, legacy] : kLegacySegments)
    if (segment == legacy) return true;
  return false;
}

bool is_legacy_name_of(std::string_view current_segment, std::string_view path_segment) {
  for (const auto& [current, legacy] : kLegacySegments)
    if (current == current_segment && legacy == path_segment) return true;
  return false;
}

class LegacyPathLayer final : public Layer {
 public:
  LegacyPathLayer(std::shared_ptr<const Service> next, const RouteSegments& templates)
      : Layer(std::move(next)), templates_(templates) {}

  Answer call(Request& request) const override {
    auto rewritten = rewrite_legacy_path(templates_, request.path);
    if (!rewritten) return next().call(request);
    std::string link = "<" + relative_successor(request.path, *rewritten) + ">; rel=\"successor-version\"";
    request.path = std::move(*rewritten);
    return next().call(request).map([link = std::move(link)](Response r) {
      r.headers.set("deprecation", kDeprecation);
      r.headers.set("sunset", kSunset);
      r.headers.add("link", link);
      return r;
    });
  }

 private:
  const RouteSegments& templates_;
};

}  // namespace

std::optional<std::string> rewrite_legacy_path(const RouteSegments& templates, std::string_view path) {
  const auto segments = split_path(path);
  bool any_legacy = false;
  for (const auto s : segments) any_legacy = any_legacy || is_legacy_segment(s);
  if (!any_legacy) return std::nullopt;

  for (const auto& tmpl : templates) {
    if (tmpl.size() != segments.size()) continue;
    bool fits = true;
    bool used_legacy = false;
    for (std::size_t i = 0; i < tmpl.size() && fits; ++i) {
      if (Route::is_parameter_segment(tmpl[i])) {
        fits = !segments[i].empty();
      } else if (tmpl[i] == segments[i]) {
      } else if (is_legacy_name_of(tmpl[i], segments[i])) {
        used_legacy = true;
      } else {
        fits = false;
      }
    }
    if (!fits || !used_legacy) continue;
    std::string out;
    for (std::size_t i = 0; i < tmpl.size(); ++i) {
      if (i > 0) out += '/';
      const bool renamed = !Route::is_parameter_segment(tmpl[i]) && tmpl[i] != segments[i];
      out += renamed ? std::string_view(tmpl[i]) : segments[i];
    }
    return out;
  }
  return std::nullopt;
}

std::string relative_successor(std::string_view old_path, std::string_view new_path) {
  const auto old_segments = split_path(old_path);
  const auto new_segments = split_path(new_path);
  std::size_t shared = 0;
  while (shared < old_segments.size() && shared < new_segments.size() &&
         old_segments[shared] == new_segments[shared])
    ++shared;
  std::string out;
  const auto ups = static_cast<std::ptrdiff_t>(old_segments.size()) - 1 - static_cast<std::ptrdiff_t>(shared);
  for (std::ptrdiff_t i = 0; i < ups; ++i) out += "../";
  for (std::size_t i = shared; i < new_segments.size(); ++i) {
    if (i > shared) out += '/';
    out += new_segments[i];
  }
  return out;
}

std::shared_ptr<const Service> legacy_path_layer(std::shared_ptr<const Service> next, const RouteSegments& templates) {
  return std::make_shared<LegacyPathLayer>(std::move(next), templates);
}

}  // namespace rux::http
