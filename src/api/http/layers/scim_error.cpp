// SCIM error bodies: identity providers that provision people through SCIM expect SCIM's
// own error message (RFC 7644, section 3.12) rather than the API's ErrorBody. Every
// error answer of a SCIM route (one registered with the key scope "scim") is rewritten
// into it: the status as text, the message as `detail`, and the error's code as
// `scimType` when it is one of SCIM's error types.
#include <array>

#include <boost/json.hpp>

#include "api/http/json_answer.hpp"
#include "api/http/layers/principal_layers.hpp"
#include "api/http/route.hpp"

namespace rux::http {
namespace {

constexpr std::string_view kErrorSchema = "urn:ietf:params:scim:api:messages:2.0:Error";
constexpr std::array<std::string_view, 10> kScimTypes = {
    "invalidFilter", "tooMany",  "uniqueness", "mutability", "invalidSyntax",
    "invalidPath",   "noTarget", "invalidValue", "invalidVers", "sensitive",
};

Response to_scim(Response r) {
  if (r.status < 400 || r.stream || !r.headers.find("content-type").value_or("").starts_with("application/json"))
    return r;
  boost::system::error_code ec;
  const boost::json::value parsed = boost::json::parse(r.body, ec);
  const boost::json::object* error = nullptr;
  if (!ec && parsed.is_object())
    if (const auto* e = parsed.as_object().if_contains("error"); e && e->is_object()) error = &e->as_object();
  if (error == nullptr) return r;

  boost::json::object body;
  body["schemas"] = boost::json::array{boost::json::string(kErrorSchema)};
  body["status"] = std::to_string(r.status);
  if (const auto* message = error->if_contains("message"); message && message->is_string()) body["detail"] = *message;
  if (const auto* code = error->if_contains("code"); code && code->is_string()) {
    const std::string_view text = code->as_string();
    if (std::find(kScimTypes.begin(), kScimTypes.end(), text) != kScimTypes.end()) body["scimType"] = text;
  }
  Response out = json_answer(r.status, body);
  out.headers.set("content-type", "application/scim+json");
  for (const auto& h : r.headers.entries())
    if (h.name != "content-type" && h.name != "content-length") out.headers.add(h.name, h.value);
  return out;
}

class ScimErrorLayer final : public Layer {
 public:
  using Layer::Layer;

  Answer call(Request& request) const override {
    if (!request.route || !request.route->is_scim()) return next().call(request);
    return next().call(request).map(to_scim);
  }
};

}  // namespace

std::shared_ptr<const Service> scim_error_layer(std::shared_ptr<const Service> next) {
  return std::make_shared<ScimErrorLayer>(std::move(next));
}

}  // namespace rux::http
