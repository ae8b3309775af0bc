// The organisation header: the organisation a route names in its path is copied into
// `rux-organisation`, where principal resolution and the choice among a browser's
// session cookies look for it, so that both follow the route rather than the client.
#include "api/http/layers/middleware.hpp"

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
    // The segment as the path writes it, as the organisation's cookies name it.
    const auto organisation = request.raw_param("organisation_id");
    if (organisation && is_header_value(*organisation)) request.headers.set("rux-organisation", *organisation);
    return next().call(request);
  }
};

}  // namespace

std::shared_ptr<const Service> set_organisation_header_layer(std::shared_ptr<const Service> next) {
  return std::make_shared<SetOrganisationHeader>(std::move(next));
}

}  // namespace rux::http
