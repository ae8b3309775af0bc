// Small pure helpers that sign-in and settings features share:
//   - the model providers an organisation allows (the AI settings' lists and refusal)
//   - an app's sign-in to an outside service on a person's behalf: the scope names it
//     was granted, the text its sealed secret is bound to, and where the browser goes
//     afterwards
//   - the label of a sign-in method, the values that start a single sign-on request,
//     and the record that starts connecting an outside drive, with the one return path
//     it will send the browser to.
// None reads or writes storage.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/app_error.hpp"
#include "base/time.hpp"
#include "records/ai_settings_record.hpp"

namespace rux {

class Random;

// The keys of the providers paired with setting value 1, in the list's order.
[[nodiscard]] std::vector<std::string> providers_with_setting(
    std::span<const std::pair<std::uint8_t, AgentProvider>> settings);

// 422 `validation_failed`, field `providers`, reason `provider_not_offered`: "this
// installation doesn't offer <Name>'s models".
[[nodiscard]] AppError provider_not_offered_error(AgentProvider provider);

// Each requested name replaced by the first candidate that equals it ignoring ASCII
// case or whose lower-case form ends with "/" + the name in lower case; others kept.
[[nodiscard]] std::vector<std::string> canonical_scope_names(std::span<const std::string> requested,
                                                             std::span<const std::string> candidates);

// The text a sealed app secret is bound to: a fixed format label, then each field as
// "|" + its byte length + ":" + the field, so that no two lists of fields give the
// same text whatever bars they contain.
[[nodiscard]] std::string app_secret_binding(std::string_view first, std::string_view second,
                                             std::string_view third, std::string_view fourth,
                                             std::string_view fifth);

// "/organisations/<id>/settings?app_sign_in=<value, form-encoded>", then
// "&app_sign_in_error=<code>" when a code is given (callers pass fixed codes).
[[nodiscard]] std::string app_sign_in_return_path(std::string_view organisation_id, std::string_view value,
                                                  std::optional<std::string_view> error_code);

// `password`, `magic_link`, `passkey`, or "sso:" + the provider.
struct SignInMethod {
  enum class Kind : std::uint8_t { Password, MagicLink, Passkey, Sso };
  Kind kind = Kind::Password;
  std::string provider;  // with Sso only
};
[[nodiscard]] std::string sign_in_method_label(const SignInMethod& method);

// A single sign-on request's values: state (24 random bytes), nonce (24) and PKCE
// verifier (48), each base64url without padding, the caller's return path and a flag
// that starts false.
struct SsoRequest {
  std::string state;
  std::string nonce;
  std::string pkce_verifier;
  std::string return_to;
  bool flag = false;
};
[[nodiscard]] SsoRequest new_sso_request(Random& random, std::string return_to);

inline constexpr std::int64_t kConnectionStartSeconds = 600;
inline constexpr std::string_view kDefaultReturnPath = "/organisations";

// The caller's path when it stays on this site: it starts with one "/", holds no
// backslash, no control character and no white space (browsers drop tabs and line
// breaks, so "/\t/evil.example" would read as "//evil.example"); otherwise
// "/organisations".
[[nodiscard]] std::string safe_return_path(std::optional<std::string_view> return_to);

// What starting to connect an outside drive records, expiring ten minutes on.
struct ConnectionStart {
  Timestamp created_at;
  std::string id;
  std::string organisation_id;
  std::string user_id;
  bool first_flag = false;
  bool second_flag = false;
  Timestamp expires_at;
  std::string return_to;
};
[[nodiscard]] ConnectionStart connection_start_record(Timestamp now, std::string id, std::string organisation_id,
                                                      std::string user_id, bool first_flag, bool second_flag,
                                                      std::optional<std::string_view> return_to);

}  // namespace rux
