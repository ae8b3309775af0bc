// The encoding gate: a request whose `accept-encoding` rules out every form in which
// the service can send a body (gzip, or no coding at all) is refused before any work.
// Codings the service never produces (br, zstd, ...) neither help nor hurt.
#include "api/http/error_body.hpp"
#include "api/http/header_values.hpp"
#include "api/http/layers/frame_layers.hpp"
#include "api/http/layers/middleware.hpp"

namespace rux::http {
namespace {

class RequireAcceptableEncoding final : public Layer {
 public:
  using Layer::Layer;

  Answer call(Request& request) const override {
    if (acceptable_encoding(request.headers)) return next().call(request);
    return ErrorBody::to_json(
        AppError::make(406, "not_acceptable", "none of the accepted content encodings can be served"));
  }
};

}  // namespace

bool acceptable_encoding(const Headers& headers) {
  if (!headers.contains("accept-encoding")) return true;
  // The identity form is acceptable unless excluded by name or by `*`.
  return accepts_gzip(headers) || accept_encoding_quality(headers, {"identity"}).value_or(1) > 0;
}

std::shared_ptr<const Service> require_acceptable_encoding_layer(std::shared_ptr<const Service> next) {
  return std::make_shared<RequireAcceptableEncoding>(std::move(next));
}

}  // namespace rux::http
