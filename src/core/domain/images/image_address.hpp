// The public address of an uploaded image (an organisation's logo, a person's
// picture): the asset route's path under the assets origin when the installation has
// one, else under the public base address followed by "/api".
#pragma once

#include <string>
#include <string_view>

#include "records/image_name.hpp"

namespace rux {

struct ServiceConfig;

enum class ImageKind { Logos, Avatars };

// "<origin>/v1/assets/<kind>/<organisation_id>/<name>.<ext>".
[[nodiscard]] std::string image_public_url(const ServiceConfig& config, std::string_view organisation_id,
                                           const ImageName& image, ImageKind kind);

}  // namespace rux
