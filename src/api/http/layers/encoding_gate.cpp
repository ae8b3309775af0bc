// The encoding gate: a request whose `accept-encoding` rules out every form in which
// the service can send a body (gzip, or no coding at all) is refused before any work.
// Codings the service never produces (br, zstd, ...) neither help nor hurt.
#include <charconv>

#include "api/http/error_body.hpp"
#include "api/http/header_values.hpp"
#include "api/http/layers/frame_layers.hpp"
#include "api/http/layers/middleware.hpp"

namespace rux::http {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return (x | 0x20) == (y | 0x20); });
}

// The quality of an item's parameters: 1 without `q`, nothing when `q` is unreadable.
std::optional<double> item_quality(std::string_view params) {
  while (!params.empty()) {
    const auto semi = params.find(';');
    const std::string_view p = trim_ows(params.substr(0, semi));
    if (p.size() >= 2 && (p[0] == 'q' || p[0] == 'Q') && p[1] == '=') {
      double q = 0;
      const std::string_view text = p.substr(2);
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), q);
      if (ec != std::errc() || end != text.data() + text.size() || q < 0 || q > 1) return std::nullopt;
      return q;
    }
    if (semi == std::string_view::npos) break;
    params.remove_prefix(semi + 1);
  }
  return 1.0;
}

// Whether the identity form stays acceptable: an explicit `identity` item decides;
// else a `*` item does; else it is acceptable.
bool identity_acceptable(const Headers& headers) {
  std::optional<double> identity, any;
  for (std::string_view value : headers.all("accept-encoding")) {
    while (!value.empty()) {
      const auto comma = value.find(',');
      const std::string_view item = trim_ows(value.substr(0, comma));
      const auto semi = item.find(';');
      const std::string_view coding = trim_ows(item.substr(0, semi));
      const auto q = semi == std::string_view::npos ? std::optional<double>(1.0) : item_quality(item.substr(semi + 1));
      if (q) {
        if (iequals(coding, "identity")) identity = std::max(identity.value_or(0), *q);
        if (coding == "*") any = std::max(any.value_or(0), *q);
      }
      if (comma == std::string_view::npos) break;
      value.remove_prefix(comma + 1);
    }
  }
  if (identity) return *identity > 0;
  if (any) return *any > 0;
  return true;
}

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
  return accepts_gzip(headers) || identity_acceptable(headers);
}

std::shared_ptr<const Service> require_acceptable_encoding_layer(std::shared_ptr<const Service> next) {
  return std::make_shared<RequireAcceptableEncoding>(std::move(next));
}

}  // namespace rux::http
