#include <zlib.h>

#include "api/http/header_values.hpp"
#include "api/http/layers/frame_layers.hpp"

namespace rux::http {
namespace {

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
  return accept_encoding_quality(headers, {"gzip", "x-gzip"}).value_or(0) > 0;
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
