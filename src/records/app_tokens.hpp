// The plaintexts of three kinds of sealed values: an app token's content, a person's
// connected account held as an app secret, and a share link's password grant. Each is
// compact JSON inside a value the vault seals; sealing and opening stay with the vault
// and the callers, these records only fix the JSON and the checks of validity.
//
// Unknown keys are ignored, except inside `AppCollection`, which refuses them. The
// API's doubled keys (`space_id` for `workspace_id`) do not apply here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/record_codec.hpp"
#include "records/enums.hpp"

namespace rux {

// The bearer text of an app token: this prefix, then the sealed `SealedAppToken`.
inline constexpr std::string_view kAppTokenPrefix = "rux_at_";

// What an app may do in its space's files and collections.
enum class AppAccess { Read, Write };
RUX_ENUM_SPELLINGS(AppAccess, "read", "write")

// Which provider issued a connected account.
enum class SecretKind { GoogleOauth, MicrosoftOauth };
RUX_ENUM_SPELLINGS(SecretKind, "google_oauth", "microsoft_oauth")

// A collection an app declares, with its access.
struct AppCollection {
  std::string name;
  AppAccess access = AppAccess::Read;
  friend bool operator==(const AppCollection&, const AppCollection&) = default;
};
constexpr auto describe(codec::Tag<AppCollection>) {
  return codec::record("AppCollection", codec::field("name", &AppCollection::name),
                       codec::field("access", &AppCollection::access).defaulted())
      .deny_unknown_keys();
}

// Whose token it is, tagged by `type` in the spellings `Session` and `Workspace`.
// A person's session in one conversation: the token posts only there.
struct SessionOwner {
  static constexpr std::string_view kTag = "Session";
  std::string session_id;
  std::string conversation_id;
  friend bool operator==(const SessionOwner&, const SessionOwner&) = default;
};
constexpr auto describe(codec::Tag<SessionOwner>) {
  return codec::record("AppTokenOwner::Session", codec::field("session_id", &SessionOwner::session_id),
                       codec::field("conversation_id", &SessionOwner::conversation_id));
}
// The space itself.
struct WorkspaceOwner {
  static constexpr std::string_view kTag = "Workspace";
  static constexpr bool kFieldless = true;
  friend bool operator==(const WorkspaceOwner&, const WorkspaceOwner&) = default;
};
using AppTokenOwner = std::variant<SessionOwner, WorkspaceOwner>;

namespace codec {
template <>
struct Codec<AppTokenOwner> {
  static bool read(Reader& r, AppTokenOwner& out);
  static void write(std::string& out, const AppTokenOwner& v);
  static void write_sorted(std::string& out, const AppTokenOwner& v);
};
}  // namespace codec

struct AppTokenClaims {
  std::string organisation_id;
  std::string workspace_id;  // the space the app runs in
  std::string app_id;
  std::string instance_id;  // the instance the token was issued to
  AppTokenOwner owner;
  MemberType principal_type = MemberType::User;  // for whom the app acts
  std::string principal_id;
  std::optional<std::string> api_key_id;  // when the principal acted through an API key
  AppAccess access = AppAccess::Read;
  std::vector<AppCollection> collections;
  friend bool operator==(const AppTokenClaims&, const AppTokenClaims&) = default;
};
constexpr auto describe(codec::Tag<AppTokenClaims>) {
  using R = AppTokenClaims;
  using codec::field;
  return codec::record("AppTokenClaims", field("organisation_id", &R::organisation_id),
                       field("workspace_id", &R::workspace_id), field("app_id", &R::app_id),
                       field("instance_id", &R::instance_id), field("owner", &R::owner),
                       field("principal_type", &R::principal_type), field("principal_id", &R::principal_id),
                       field("api_key_id", &R::api_key_id), field("access", &R::access),
                       field("collections", &R::collections).defaulted());
}

struct SealedAppToken {
  AppTokenClaims claims;
  std::int64_t expires_at = 0;  // Unix seconds; refused from this second on
  friend bool operator==(const SealedAppToken&, const SealedAppToken&) = default;
};
constexpr auto describe(codec::Tag<SealedAppToken>) {
  return codec::record("SealedAppToken", codec::field("claims", &SealedAppToken::claims),
                       codec::field("expires_at", &SealedAppToken::expires_at));
}

// A person's connected account; written with all three keys, `kind` included.
struct SealedAccountSecret {
  std::string refresh_token;
  std::string account;  // the address as the provider names it
  SecretKind kind = SecretKind::GoogleOauth;  // older secrets have no kind: Google's
  friend bool operator==(const SealedAccountSecret&, const SealedAccountSecret&) = default;
};
constexpr auto describe(codec::Tag<SealedAccountSecret>) {
  return codec::record("SealedAccountSecret", codec::field("refresh_token", &SealedAccountSecret::refresh_token),
                       codec::field("account", &SealedAccountSecret::account),
                       codec::field("kind", &SealedAccountSecret::kind).defaulted());
}

// A visitor's grant after passing a share link's password.
struct Grant {
  std::string l;      // the share link's id
  std::int64_t e = 0;  // Unix seconds; refused from this second on
  friend bool operator==(const Grant&, const Grant&) = default;
};
constexpr auto describe(codec::Tag<Grant>) {
  return codec::record("Grant", codec::field("l", &Grant::l), codec::field("e", &Grant::e));
}

// How long a share grant lasts from its issue.
inline constexpr std::int64_t kGrantSeconds = 3600;

// The sealed text of an app token's bearer text, or none without the prefix.
[[nodiscard]] std::optional<std::string_view> app_token_sealed_text(std::string_view bearer);
// Valid while the current whole second is before `expires_at`.
[[nodiscard]] bool app_token_valid(const SealedAppToken& token, std::int64_t now_unix_seconds);
// A grant issued now for the link.
[[nodiscard]] Grant issue_grant(std::string link_id, std::int64_t now_unix_seconds);
// Valid for this link only, while the current second is before `e`.
[[nodiscard]] bool grant_valid(const Grant& grant, std::string_view link_id, std::int64_t now_unix_seconds);

}  // namespace rux
