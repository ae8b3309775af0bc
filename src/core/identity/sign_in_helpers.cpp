#include "core/identity/sign_in_helpers.hpp"

#include "base/ascii.hpp"
#include "base/crypto.hpp"
#include "base/random.hpp"
#include "core/agent/ai_settings.hpp"

namespace rux {
namespace {

// Every secret ever sealed is bound to this label: it never changes.
constexpr std::string_view kAppSecretLabel = "rux.app-secret.v1";

std::string random_text(Random& random, std::size_t bytes) {
  std::string raw(bytes, '\0');
  random.fill(std::span(reinterpret_cast<std::uint8_t*>(raw.data()), raw.size()));
  return base64url_encode(raw);
}

}  // namespace

std::vector<std::string> providers_with_setting(std::span<const std::pair<std::uint8_t, AgentProvider>> settings) {
  std::vector<std::string> out;
  for (const auto& [setting, provider] : settings) {
    if (setting == 1) out.emplace_back(agent_provider_id(provider));
  }
  return out;
}

AppError provider_not_offered_error(AgentProvider provider) {
  return AppError::validation(
      "providers", "provider_not_offered",
      "this installation doesn't offer " + std::string(agent_provider_display_name(provider)) + "'s models");
}

std::vector<std::string> canonical_scope_names(std::span<const std::string> requested,
                                               std::span<const std::string> candidates) {
  std::vector<std::string> out;
  out.reserve(requested.size());
  for (const std::string& name : requested) {
    const std::string suffix = "/" + ascii_lowercase(name);
    std::string chosen = name;
    for (const std::string& candidate : candidates) {
      const std::string lower = ascii_lowercase(candidate);
      if (ascii_iequals(candidate, name) ||
          (lower.size() >= suffix.size() && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0)) {
        chosen = candidate;
        break;
      }
    }
    out.push_back(std::move(chosen));
  }
  return out;
}

std::string app_secret_binding(std::string_view first, std::string_view second, std::string_view third,
                               std::string_view fourth, std::string_view fifth) {
  std::string out(kAppSecretLabel);
  for (const std::string_view field : {first, second, third, fourth, fifth}) {
    out += '|';
    out += std::to_string(field.size());
    out += ':';
    out += field;
  }
  return out;
}

std::string app_sign_in_return_path(std::string_view organisation_id, std::string_view value,
                                    std::optional<std::string_view> error_code) {
  std::string out = "/organisations/" + std::string(organisation_id) + "/settings?app_sign_in=";
  percent_encode(out, value, true);
  if (error_code) {
    out += "&app_sign_in_error=";
    out += *error_code;
  }
  return out;
}

std::string sign_in_method_label(const SignInMethod& method) {
  switch (method.kind) {
    case SignInMethod::Kind::Password: return "password";
    case SignInMethod::Kind::MagicLink: return "magic_link";
    case SignInMethod::Kind::Passkey: return "passkey";
    case SignInMethod::Kind::Sso: break;
  }
  return "sso:" + method.provider;
}

SsoRequest new_sso_request(Random& random, std::string return_to) {
  SsoRequest request;
  request.state = random_text(random, 24);
  request.nonce = random_text(random, 24);
  request.pkce_verifier = random_text(random, 48);
  request.return_to = std::move(return_to);
  return request;
}

std::string safe_return_path(std::optional<std::string_view> return_to) {
  if (!return_to || return_to->empty() || return_to->front() != '/' || return_to->starts_with("//")) {
    return std::string(kDefaultReturnPath);
  }
  for (const char c : *return_to) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '\\' || b <= 0x20 || b == 0x7F) return std::string(kDefaultReturnPath);
  }
  return std::string(*return_to);
}

ConnectionStart connection_start_record(Timestamp now, std::string id, std::string organisation_id,
                                        std::string user_id, bool first_flag, bool second_flag,
                                        std::optional<std::string_view> return_to) {
  return ConnectionStart{.created_at = now,
                         .id = std::move(id),
                         .organisation_id = std::move(organisation_id),
                         .user_id = std::move(user_id),
                         .first_flag = first_flag,
                         .second_flag = second_flag,
                         .expires_at = Timestamp{now.seconds + kConnectionStartSeconds, now.nanos},
                         .return_to = safe_return_path(return_to)};
}

}  // namespace rux
