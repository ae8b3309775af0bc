#include "records/app_tokens.hpp"

#include "records/tagged_union.hpp"

namespace rux {

namespace codec {

bool Codec<AppTokenOwner>::read(Reader& r, AppTokenOwner& out) {
  return TaggedUnion<AppTokenOwner>::read(r, out, "type", "AppTokenOwner");
}

void Codec<AppTokenOwner>::write(std::string& out, const AppTokenOwner& v) {
  TaggedUnion<AppTokenOwner>::write(out, v, "type");
}

void Codec<AppTokenOwner>::write_sorted(std::string& out, const AppTokenOwner& v) {
  TaggedUnion<AppTokenOwner>::write_sorted(out, v, "type");
}

}  // namespace codec

std::optional<std::string_view> app_token_sealed_text(std::string_view bearer) {
  if (!bearer.starts_with(kAppTokenPrefix)) return std::nullopt;
  return bearer.substr(kAppTokenPrefix.size());
}

bool app_token_valid(const SealedAppToken& token, std::int64_t now_unix_seconds) {
  return now_unix_seconds < token.expires_at;
}

Grant issue_grant(std::string link_id, std::int64_t now_unix_seconds) {
  return Grant{std::move(link_id), now_unix_seconds + kGrantSeconds};
}

bool grant_valid(const Grant& grant, std::string_view link_id, std::int64_t now_unix_seconds) {
  return grant.l == link_id && now_unix_seconds < grant.e;
}

}  // namespace rux

static_assert(rux::codec::covers_every_member<rux::SessionOwner>());
RUX_RECORD_CODEC(rux::AppCollection)
RUX_RECORD_CODEC(rux::AppTokenClaims)
RUX_RECORD_CODEC(rux::SealedAppToken)
RUX_RECORD_CODEC(rux::SealedAccountSecret)
RUX_RECORD_CODEC(rux::Grant)
