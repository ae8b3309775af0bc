#include "records/oauth_answers.hpp"

#include <gtest/gtest.h>

#include "base/record_codec_impl.hpp"
#include "base/testing/record_texts.hpp"

namespace rux {
namespace {

using testing::outcome;
using testing::without_position;

// Provider answers as they come: extras the system does not read pass unread.
TEST(OAuthAnswers, ProviderBodies) {
  struct Case {
    std::string_view text;
    std::string_view outcome;  // the record written back, or the failure
  };
  const Case token_cases[] = {
      {R"({"access_token":"a","expires_in":3599})",
       R"({"access_token":"a","expires_in":3599,"refresh_token":null,"scope":"","id_token":null})"},
      {R"({"token_type":"Bearer","access_token":"a","expires_in":1,"ext_expires_in":1,"scope":"s"})",
       R"({"access_token":"a","expires_in":1,"refresh_token":null,"scope":"s","id_token":null})"},
      {R"({"access_token":"a"})", "missing field `expires_in`"},
      {R"({"access_token":"a","expires_in":"3599"})", R"(invalid type: string "3599", expected i64)"},
      {R"(["a",60])", R"({"access_token":"a","expires_in":60,"refresh_token":null,"scope":"","id_token":null})"},
      {R"(["a"])", "invalid length 1, expected struct TokenResponse with 5 elements"},
  };
  for (const Case& c : token_cases)
    EXPECT_EQ(without_position(outcome(read_record<TokenResponse>(c.text))), c.outcome) << c.text;

  const Case error_cases[] = {
      {R"({"error":"invalid_grant","error_description":"expired"})", R"({"error":"invalid_grant"})"},
      {"{}", R"({"error":""})"},
      {"[]", R"({"error":""})"},
      {R"({"error":null})", "invalid type: null, expected a string"},
  };
  for (const Case& c : error_cases)
    EXPECT_EQ(without_position(outcome(read_record<OAuthErrorBody>(c.text))), c.outcome) << c.text;

  const Case claim_cases[] = {
      {R"({"iss":"i","aud":"x","nonce":"n"})",
       R"({"iss":"i","aud":"x","email":null,"email_verified":false,"tid":null,"preferred_username":null})"},
      {R"({"iss":"i","aud":"x","email":null,"email_verified":true})",
       R"({"iss":"i","aud":"x","email":null,"email_verified":true,"tid":null,"preferred_username":null})"},
      {R"({"iss":"i","aud":["x"]})", "invalid type: sequence, expected a string"},
      {R"({"iss":"i"})", "missing field `aud`"},
      {R"(["i","x"])",
       R"({"iss":"i","aud":"x","email":null,"email_verified":false,"tid":null,"preferred_username":null})"},
      {R"(["i"])", "invalid length 1, expected struct IdClaims with 6 elements"},
  };
  for (const Case& c : claim_cases)
    EXPECT_EQ(without_position(outcome(read_record<IdClaims>(c.text))), c.outcome) << c.text;
}

}  // namespace
}  // namespace rux
