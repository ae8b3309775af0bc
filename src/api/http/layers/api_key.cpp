// The API-key layer: a `rux_sk_` bearer key is judged against the route before it is
// verified (routes closed to keys are refused at once, public routes pass without the
// key being looked at), its text form is checked without a store read (a checksum
// catches mistyped and cut keys), the verifier checks it against the key store, and the
// route's scope decides. The accepted key is left on the request for `require_session`.
#include <zlib.h>

#include <algorithm>

#include "api/http/error_body.hpp"
#include "api/http/header_values.hpp"
#include "api/http/layers/principal_layers.hpp"
#include "core/events/request_context.hpp"

namespace rux::http {
namespace {

constexpr std::string_view kAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kKeyPrefix = "rux_sk_";
constexpr std::size_t kKeyLength = 69;
constexpr std::size_t kIdLength = 12;
constexpr std::size_t kChecksumLength = 6;
static_assert(kKeyPrefix.size() + kIdLength + 1 + 43 + kChecksumLength == kKeyLength);

bool in_alphabet(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return kAlphabet.find(c) != std::string_view::npos; });
}

Response refuse(std::uint16_t status, std::string_view code, std::string_view message) {
  return ErrorBody::to_json(AppError::make(status, code, message));
}

class ApiKeyLayer final : public Layer {
 public:
  ApiKeyLayer(std::shared_ptr<const Service> next, std::shared_ptr<const ApiKeyVerifier> verifier)
      : Layer(std::move(next)), verifier_(std::move(verifier)) {}

  Answer call(Request& request) const override {
    const auto token = bearer_token(request.headers);
    if (!token || !token->starts_with(kKeyPrefix)) return next().call(request);

    using K = EndpointScope::Kind;
    const auto requirement = endpoint_scope(request);
    if (requirement && requirement->kind == K::Public) return next().call(request);
    if (!requirement || requirement->kind == K::PeopleOnly || requirement->kind == K::AppTokenOnly)
      return refuse(403, "insufficient_scope", "API keys can't use this endpoint");
    if (!is_well_formed_api_key(*token)) return refuse(401, "unauthenticated", "this API key is malformed");
    // Without a key store no key exists.
    if (!verifier_) return refuse(401, "unauthenticated", "this API key is not valid");
    auto principal = verifier_->verify(*token, request);
    if (!principal) return ErrorBody::to_json(principal.error());

    if (requirement->kind == K::Scim) {
      if (!principal->scim_token) return refuse(403, "insufficient_scope", "only SCIM tokens can use SCIM");
    } else if (principal->scim_token) {
      return refuse(403, "insufficient_scope", "SCIM tokens can only use SCIM");
    } else if (auto allowed = check_key_scope(requirement, principal->scopes); !allowed) {
      return ErrorBody::to_json(allowed.error());
    }
    request.key_principal = std::make_shared<const KeyPrincipal>(std::move(*principal));
    const Principal& acting = request.key_principal->principal;
    RequestActor own{.organisation_id = acting.organisation_id(),
                     .actor_user_id = acting.user_id(),
                     .api_key_id = request.key_principal->api_key_id,
                     .app_instance_id = std::nullopt,
                     .share_link_id = acting.service_identity ? acting.service_identity->share_link_id : std::nullopt};
    // Events built further in name the key's identity, unless an outer layer already
    // installed a context of this organisation.
    auto kept = current_request_context(own.organisation_id, false);
    RequestActorScope scope(kept ? std::move(*kept) : std::move(own));
    return next().call(request);
  }

 private:
  std::shared_ptr<const ApiKeyVerifier> verifier_;
};

}  // namespace

std::string api_key_checksum(std::string_view first63) {
  auto crc = static_cast<std::uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(first63.data()), static_cast<uInt>(first63.size())));
  std::string digits(kChecksumLength, '0');
  for (std::size_t i = kChecksumLength; i-- > 0;) {
    digits[i] = kAlphabet[crc % 62];
    crc /= 62;
  }
  return digits;
}

bool is_well_formed_api_key(std::string_view key) {
  if (key.size() != kKeyLength || !key.starts_with(kKeyPrefix)) return false;
  const std::size_t separator = kKeyPrefix.size() + kIdLength;
  if (!in_alphabet(key.substr(kKeyPrefix.size(), kIdLength)) || key[separator] != '_' ||
      !in_alphabet(key.substr(separator + 1)))
    return false;
  const std::size_t body = kKeyLength - kChecksumLength;
  return key.substr(body) == api_key_checksum(key.substr(0, body));
}

std::shared_ptr<const Service> api_key_layer(std::shared_ptr<const Service> next,
                                             std::shared_ptr<const ApiKeyVerifier> verifier) {
  return std::make_shared<ApiKeyLayer>(std::move(next), std::move(verifier));
}

}  // namespace rux::http
