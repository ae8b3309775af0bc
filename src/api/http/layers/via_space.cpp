// The via-space layer: the space a request acts for (`rux-via-space`, or its older name
// `rux-via-workspace` when the first is absent) becomes the via-space scope of the
// handler. An unreadable value is no error: the request runs without a scope, and the
// reach check decides what the caller may see. Every request also runs inside a fresh
// reach-graph cache, so it loads an organisation's space graph at most once.
#include "api/http/header_values.hpp"
#include "api/http/layers/principal_layers.hpp"
#include "core/domain/reach/reach_graph.hpp"
#include "core/domain/reach/via_space_scope.hpp"

namespace rux::http {
namespace {

std::optional<ViaSpaceScope> via_space_of(const Headers& headers) {
  auto value = headers.find("rux-via-space");
  if (!value) value = headers.find("rux-via-workspace");
  if (!value || !is_visible_ascii(*value)) return std::nullopt;
  const std::string_view id = trim_ows(*value);
  if (id.empty() || id.size() > 64) return std::nullopt;
  for (const char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return std::nullopt;
  }
  return ViaSpaceScope{.space_id = std::string(id), .no_drop_box_reads = false};
}

class ViaSpaceLayer final : public Layer {
 public:
  using Layer::Layer;

  Answer call(Request& request) const override {
    // Handlers are synchronous, so the scope covers the handler until it returns.
    ReachGraphCacheScope graphs;
    ViaSpaceScopeGuard scope(via_space_of(request.headers));
    return next().call(request);
  }
};

}  // namespace

std::shared_ptr<const Service> via_space_layer(std::shared_ptr<const Service> next) {
  return std::make_shared<ViaSpaceLayer>(std::move(next));
}

}  // namespace rux::http
