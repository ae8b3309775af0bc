#include "records/session_record.hpp"

#include "base/crypto.hpp"
#include "base/random.hpp"
#include "base/record_codec_impl.hpp"

RUX_RECORD_CODEC(rux::SessionRecord)

namespace rux {

std::string session_token_hash(std::string_view token) { return hex_lower(sha256(token)); }

MintedSession mint_local_owner_session(Random& random, Timestamp now, std::string_view user_id,
                                       std::string_view organisation_id) {
  MintedSession out;
  out.token = random_token(random, 32);
  SessionRecord& s = out.record;
  s.token_hash = session_token_hash(out.token);
  s.user_id = std::string(user_id);
  s.organisation_id = std::string(organisation_id);
  s.auth_method = "local";
  s.created_at = now;
  s.checked_at = now;
  s.expires_at = now.plus_seconds(kLocalSessionSeconds);
  return out;
}

}  // namespace rux
