#include "core/domain/images/image_address.hpp"

#include "core/service_config.hpp"

namespace rux {

std::string image_public_url(const ServiceConfig& config, std::string_view organisation_id, const ImageName& image,
                             ImageKind kind) {
  std::string out;
  if (config.assets_origin) {
    out = *config.assets_origin;
  } else {
    out = config.public_base_url;
    out += "/api";
  }
  out += "/v1/assets/";
  out += kind == ImageKind::Logos ? "logos" : "avatars";
  out += '/';
  out += organisation_id;
  out += '/';
  out += image_name_to_string(image);
  return out;
}

}  // namespace rux
