#include <zlib.h>

#include <charconv>

#include "api/http/layers/frame_layers.hpp"

namespace rux::http {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return (x | 0x20) == (y | 0x20); });
}

// Quality value of a coding item's parameters ("q=0.5"); 1 when absent, -1 when broken.
double quality_of(std::string_view params) {
  while (!params.empty()) {
    const auto semi = params.find(';');
    std::string_view p = trim(params.substr(0, semi));
    if (p.size() >= 2 && (p[0] == 'q' || p[0] == 'Q') && p[1] == '=') {
      double q = 0;
      auto text = p.substr(2);
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), q);
      if (ec != std::errc() || end != text.data() + text.size() || q < 0 || q > 1) return -1;
      return q;
    }
    if (semi == std::string_view::npos) break;
    params.remove_prefix(semi + 1);
  }
  return 1;
}

bool never_compressed(std::string_view content_type) {
  if (content_type == "application/grpc-web") return false;
  return content_type.starts_with("text/event-stream") || content_type.starts_with("image/") ||
         content_type.starts_with("application/grpc");
}

class CompressionLayer final : public Layer {
 public:
  using Layer::Layer;

  Answer call(Request& request) const override {
    const bool gzip = accepts_gzip(request.headers);
    Answer answer = next().call(request);
    if (!gzip) return answer;
    return std::move(answer).map([](Response r) {
      if (r.stream || r.body.size() < 32 || r.headers.contains("content-encoding")) return r;
      if (never_compressed(r.headers.find("content-type").value_or(""))) return r;
      r.body = gzip_compress(r.body);
      r.headers.set("content-encoding", "gzip");
      r.headers.remove("content-length");
      r.headers.append_to_list("vary", "accept-encoding");
      return r;
    });
  }
};

}  // namespace

bool accepts_gzip(const Headers& headers) {
  double gzip = -1, any = -1;
  for (std::string_view value : headers.all("accept-encoding")) {
    while (!value.empty()) {
      const auto comma = value.find(',');
      std::string_view item = trim(value.substr(0, comma));
      const auto semi = item.find(';');
      const std::string_view coding = trim(item.substr(0, semi));
      const double q = semi == std::string_view::npos ? 1.0 : quality_of(item.substr(semi + 1));
      if (q >= 0) {
        if (iequals(coding, "gzip") || iequals(coding, "x-gzip")) gzip = std::max(gzip, q);
        if (coding == "*") any = std::max(any, q);
      }
      if (comma == std::string_view::npos) break;
      value.remove_prefix(comma + 1);
    }
  }
  const double q = gzip >= 0 ? gzip : any;
  return q > 0;
}

std::string gzip_compress(std::string_view data) {
  z_stream zs{};
  // 15 window bits + 16 asks zlib for the gzip wrapper.
  deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, data.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

std::shared_ptr<const Service> compression_layer(std::shared_ptr<const Service> next) {
  return std::make_shared<CompressionLayer>(std::move(next));
}

}  // namespace rux::http
