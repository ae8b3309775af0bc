// ImageName: the stored name of an uploaded picture (an organisation's logo, a person's
// avatar): 64 lower-case hexadecimal digits, a full stop and the extension of its
// format. The image store names the file under its kind's folder by this text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/record_codec.hpp"

namespace rux {

enum class ImageFormat { Png, Jpg, Webp, Svg };
RUX_ENUM_SPELLINGS(ImageFormat, "png", "jpg", "webp", "svg")

struct ImageName {
  std::string stem;  // the 64 hexadecimal digits
  ImageFormat format = ImageFormat::Png;

  friend bool operator==(const ImageName&, const ImageName&) = default;
};

// "<stem>.<extension>"; a jpg is ".jpg", never ".jpeg".
[[nodiscard]] std::string image_name_to_string(const ImageName& name);
// The text form back, or none for any other text: the part before the first full stop
// must be exactly 64 digits 0-9/a-f and the part after it one of the four extensions.
[[nodiscard]] std::optional<ImageName> parse_image_name(std::string_view text);

inline constexpr std::string_view kNotAnImageName = "not an image name";

namespace codec {
template <>
struct Codec<ImageName> {
  static bool read(Reader& r, ImageName& out);
  static void write(std::string& out, const ImageName& v);
};
}  // namespace codec

}  // namespace rux
