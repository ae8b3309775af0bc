#include "core/identity/identity_backend.hpp"

#include <gtest/gtest.h>

namespace rux {
namespace {

TEST(IdentityErrorText, EveryKindWithItsDetail) {
  using K = IdentityError::Kind;
  const std::pair<IdentityError, std::string> cases[] = {
      {{K::InvalidCredentials, ""}, "invalid credentials"},
      {{K::LinkInvalid, ""}, "the code has expired or was already used"},
      {{K::UserDeactivated, ""}, "the user is not active"},
      {{K::CredentialsRefused, ""}, "the user is not a member of this organisation"},
      {{K::PolicyRefused, "sso_enforced"}, "the organisation's sign-in policy refuses this session: SsoEnforced"},
      {{K::PolicyRefused, "missing_second_factor"},
       "the organisation's sign-in policy refuses this session: MissingSecondFactor"},
      {{K::NoPasskey, ""}, "the user has no passkey"},
      {{K::EmailTaken, ""}, "already exists"},
      {{K::NotFound, ""}, "not found"},
      {{K::Rejected, "bad org"}, "rejected by the issuer: bad org"},
      {IdentityError::unsupported("user export"), "user export is not supported by this issuer"},
      {{K::Unavailable, "timeout"}, "the issuer is unavailable: timeout"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(identity_error_text(error), text);
}

}  // namespace
}  // namespace rux
