// The API view of a credit grant: whole credits, and where the grant came from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/record_codec.hpp"
#include "base/time.hpp"
#include "core/billing/billing_records.hpp"

namespace rux::billing {

enum class CreditGrantSource { Admin, SignupCode };
RUX_ENUM_SPELLINGS(CreditGrantSource, "admin", "signup_code")

// `CreditGrant`: every key always present, absent values as null.
struct CreditGrant {
  std::string id;
  std::int64_t credits = 0;
  Timestamp starts_at;
  Timestamp ends_at;
  CreditGrantSource source = CreditGrantSource::Admin;
  std::optional<std::string> source_id;
  std::optional<std::string> note;
  std::optional<std::string> created_by;
  Timestamp created_at;
  std::optional<Timestamp> revoked_at;
  friend bool operator==(const CreditGrant&, const CreditGrant&) = default;
};
constexpr auto describe(codec::Tag<CreditGrant>) {
  using R = CreditGrant;
  using codec::field;
  return codec::record("CreditGrant", field("id", &R::id), field("credits", &R::credits),
                       field("starts_at", &R::starts_at), field("ends_at", &R::ends_at), field("source", &R::source),
                       field("source_id", &R::source_id), field("note", &R::note),
                       field("created_by", &R::created_by), field("created_at", &R::created_at),
                       field("revoked_at", &R::revoked_at));
}

// Whole credits, truncated toward zero; a source other than exactly "signup_code" is
// an admin's grant.
[[nodiscard]] CreditGrant credit_grant_view(CreditGrantRecord grant);

}  // namespace rux::billing
