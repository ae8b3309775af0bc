#include "records/image_name.hpp"

#include "base/record_codec_impl.hpp"

namespace rux {

std::string image_name_to_string(const ImageName& name) {
  std::string out = name.stem;
  out += '.';
  out += enum_text(name.format);
  return out;
}

std::optional<ImageName> parse_image_name(std::string_view text) {
  const std::size_t dot = text.find('.');
  if (dot != 64) return std::nullopt;
  for (char c : text.substr(0, dot))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  const auto format = enum_from_text<ImageFormat>(text.substr(dot + 1));
  if (!format) return std::nullopt;
  return ImageName{std::string(text.substr(0, dot)), *format};
}

namespace codec {

bool Codec<ImageName>::read(Reader& r, ImageName& out) {
  std::string_view text;
  if (!read_str(r.pull, "a string", text)) return false;
  auto name = parse_image_name(text);
  if (!name) return r.pull.fail_shape(kNotAnImageName);
  out = std::move(*name);
  return true;
}

void Codec<ImageName>::write(std::string& out, const ImageName& v) {
  append_json_string(out, image_name_to_string(v));
}

}  // namespace codec
}  // namespace rux
