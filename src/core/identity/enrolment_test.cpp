// The enrolment URI rewrite, and the subject check that comes before every second-factor
// operation.
#include "core/identity/enrolment.hpp"

#include <gtest/gtest.h>

#include "core/identity/testing/hosted_setup.hpp"

namespace rux {
namespace {

TEST(TotpEnrolmentUri, RewritesTheLabelAndTheIssuerOnlyWhenThereIsASecret) {
  struct Case {
    std::string uri;
    std::string account;
    std::string organisation;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"otpauth://totp/Zit:ana?secret=JBSW&issuer=Zit&digits=6", "ana@x.io", "Acme Ltd",
       "otpauth://totp/Rux:ana%40x.io%20%28Acme%20Ltd%29?secret=JBSW&digits=6&issuer=Rux"},
      // Every issuer goes, wherever it stood; the others keep their order.
      {"otpauth://totp/x?issuer=A&algorithm=SHA1&secret=S&issuer=B&period=30", "a", "O",
       "otpauth://totp/Rux:a%20%28O%29?algorithm=SHA1&secret=S&period=30&issuer=Rux"},
      // Spaces are %20 everywhere, a "+" in a value is encoded, not taken for a space.
      {"otpauth://totp/x?secret=A%20B%2BC", "a b", "(x)",
       "otpauth://totp/Rux:a%20b%20%28%28x%29%29?secret=A%20B%2BC&issuer=Rux"},
      {"otpauth://totp/x?issuer=Zit&digits=6", "a", "O", "otpauth://totp/x?issuer=Zit&digits=6"},
      {"not a uri", "a", "O", "not a uri"},
      {"", "a", "O", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(totp_enrolment_uri(c.uri, c.account, c.organisation), c.expected) << c.uri;
  }
}

TEST(MfaIdentitySubject, NeedsAFactorOfferedAndAnIdentityLink) {
  testing::HostedSetup hosted;
  UserRecord person = *hosted.state.stores.users->get_user("o1", "u1").value();
  const std::string refused = "unsupported: MFA is not supported by this installation's identity provider";
  EXPECT_EQ(mfa_identity_subject(hosted.state, person).error().text(), refused);  // nothing offered
  hosted.identity->caps.passkeys = true;
  EXPECT_EQ(mfa_identity_subject(hosted.state, person).value(), "sub-1");
  person.identity.reset();
  EXPECT_EQ(mfa_identity_subject(hosted.state, person).error().text(), refused);
}

TEST(AppHost, TheAppOriginsHostOrLocalhost) {
  for (const auto& [origin, host] : std::vector<std::pair<std::string, std::string>>{
           {"https://app.example.com:8443/x", "app.example.com"},
           {"tauri://localhost", "localhost"},
           {"no origin", "localhost"},
           {"mailto:a@b", "localhost"}}) {
    ServiceConfig config;
    config.app_origin = origin;
    EXPECT_EQ(app_host(config), host) << origin;
  }
}

}  // namespace
}  // namespace rux
