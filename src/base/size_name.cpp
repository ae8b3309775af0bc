#include "base/size_name.hpp"

#include <cstdio>
#include <cstdlib>

#include "base/record_codec_impl.hpp"

namespace rux {

std::string size_name_decode_error(std::string_view name) {
  std::string message(name);
  message += " is not a size name (";
  message += kSizeNamePattern;
  message += ')';
  return message;
}

SizeName SizeName::parse(std::string_view text) {
  auto name = try_parse(text);
  if (!name) {
    std::fputs("not a size name\n", stderr);
    std::abort();
  }
  return *name;
}

namespace codec {

bool size_name_from_text(JsonPull& p, std::string_view text, SizeName& out) {
  auto name = SizeName::try_parse(text);
  if (!name) return p.fail_shape(size_name_decode_error(text));
  out = *name;
  return true;
}

bool Codec<SizeName>::read(Reader& r, SizeName& out) {
  std::string_view text;
  return read_str(r.pull, "a string", text) && size_name_from_text(r.pull, text, out);
}

void Codec<SizeName>::write(std::string& out, const SizeName& v) { append_json_string(out, v.as_str()); }

}  // namespace codec

}  // namespace rux
