// The organisation header: the organisation a route names in its path is copied into
// `rux-organisation`, where principal resolution and the choice among a browser's
// session cookies look for it, so that both follow the route rather than the client.
#include "api/http/layers/middleware.hpp"
#include "api/http/route.hpp"

namespace rux::http {
namespace {

bool is_header_value(std::string_view value) {
  for (const char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b == 0x7F) return false;
  }
  return true;
}

class SetOrganisationHeader final : public Layer {
 public:
  using Layer::Layer;

  Answer call(Request& request) const override {
    if (const auto tmpl = request.matched_template()) {
      const auto organisation = path_parameter(*tmpl, request.path, "organisation_id");
      if (organisation && is_header_value(*organisation)) request.headers.set("rux-organisation", *organisation);
    }
    return next().call(request);
  }
};

}  // namespace

std::optional<std::string_view> path_parameter(std::string_view route_template, std::string_view path,
                                               std::string_view name) {
  const auto tmpl = split_path(route_template);
  const auto segments = split_path(path);
  for (std::size_t i = 0; i < tmpl.size(); ++i) {
    const std::string_view t = tmpl[i];
    if (t.size() != name.size() + 2 || t.front() != '{' || t.back() != '}' || t.substr(1, name.size()) != name)
      continue;
    if (i >= segments.size() || segments[i].empty()) return std::nullopt;
    return segments[i];
  }
  return std::nullopt;
}

std::shared_ptr<const Service> set_organisation_header_layer(std::shared_ptr<const Service> next) {
  return std::make_shared<SetOrganisationHeader>(std::move(next));
}

}  // namespace rux::http
