#include "records/search_results.hpp"

#include <charconv>

#include "base/record_codec_impl.hpp"

namespace rux::codec {

bool Codec<float>::read(Reader& r, float& out) {
  JsonPull& p = r.pull;
  const int c = p.parse_whitespace();
  if (c != '-' && (c < '0' || c > '9')) return p.fail_invalid_type("f32");
  double v;
  if (!read_double(p, v)) return false;
  out = static_cast<float>(v);
  return true;
}

void Codec<float>::write(std::string& out, float v) {
  // The float's own shortest digits, read back as the double they spell, so that 0.1f
  // is written "0.1" rather than the double nearest to it.
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  double widened = v;
  if (ec == std::errc()) std::from_chars(buf, end, widened);
  append_json_double(out, widened);
}

}  // namespace rux::codec

RUX_RECORD_CODEC(rux::Highlight)
RUX_RECORD_CODEC(rux::Snippet)
RUX_RECORD_CODEC(rux::Hit)
RUX_RECORD_CODEC(rux::Results)
