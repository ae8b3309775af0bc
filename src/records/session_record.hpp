// SessionRecord: one signed-in session of a person, kept under the SHA-256 of its
// token (the token itself is never stored) with the identity provider's tokens sealed.
//
// Stored form: all 11 keys in the order below, `null` for no value; the array form may
// leave off `reauthenticated_at` alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/record_codec.hpp"
#include "base/time.hpp"

namespace rux {

class Random;

struct SessionRecord {
  std::string token_hash;  // 64 lower-case hexadecimal digits of SHA-256(token)
  std::string user_id;
  std::string organisation_id;
  std::string subject;  // at the identity provider; "" when the person has none
  std::optional<std::string> refresh_token_enc;  // sealed, never in the clear
  std::optional<std::string> id_token_enc;       // sealed, never in the clear
  std::string auth_method;                       // "local" for the Local owner
  Timestamp created_at;
  Timestamp expires_at;
  Timestamp checked_at;  // equal to created_at at creation
  std::optional<Timestamp> reauthenticated_at;  // the last step-up

  friend bool operator==(const SessionRecord&, const SessionRecord&) = default;
};

constexpr auto describe(codec::Tag<SessionRecord>) {
  using R = SessionRecord;
  using codec::field;
  return codec::record("SessionRecord", field("token_hash", &R::token_hash), field("user_id", &R::user_id),
                       field("organisation_id", &R::organisation_id), field("subject", &R::subject),
                       field("refresh_token_enc", &R::refresh_token_enc), field("id_token_enc", &R::id_token_enc),
                       field("auth_method", &R::auth_method), field("created_at", &R::created_at),
                       field("expires_at", &R::expires_at), field("checked_at", &R::checked_at),
                       field("reauthenticated_at", &R::reauthenticated_at).defaulted());
}

// The key a presented token is looked up by. Case matters: an upper-case digest is a
// different key and finds nothing.
[[nodiscard]] std::string session_token_hash(std::string_view token);

inline constexpr std::int64_t kLocalSessionSeconds = 30 * 24 * 60 * 60;
static_assert(kLocalSessionSeconds == 2'592'000);

struct MintedSession {
  std::string token;  // handed to the client once; only its hash is stored
  SessionRecord record;
};

// The Local owner's session as the desktop bridge mints it: a token of 32 random bytes
// (base64url, 43 characters), auth method "local", 30 days, no sealed tokens.
[[nodiscard]] MintedSession mint_local_owner_session(Random& random, Timestamp now, std::string_view user_id,
                                                     std::string_view organisation_id);

}  // namespace rux
