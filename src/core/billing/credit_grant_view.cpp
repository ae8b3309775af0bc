#include "core/billing/credit_grant_view.hpp"

#include "base/record_codec_impl.hpp"

RUX_RECORD_CODEC(rux::billing::CreditGrant)

namespace rux::billing {

CreditGrant credit_grant_view(CreditGrantRecord grant) {
  return CreditGrant{.id = std::move(grant.id),
                     .credits = grant.credits_ucr / 1'000'000,
                     .starts_at = grant.starts_at,
                     .ends_at = grant.ends_at,
                     .source = grant.source == "signup_code" ? CreditGrantSource::SignupCode : CreditGrantSource::Admin,
                     .source_id = std::move(grant.source_id),
                     .note = std::move(grant.note),
                     .created_by = std::move(grant.created_by),
                     .created_at = grant.created_at,
                     .revoked_at = grant.revoked_at};
}

}  // namespace rux::billing
