#include "records/app_tokens.hpp"

#include <gtest/gtest.h>

#include "records/testing/stored_texts_values.hpp"

namespace rux {
namespace {

using testing::outcome;
using testing::replace;
using testing::without_position;

TEST(AppTokenOwner, TagAndKeys) {
  struct Case {
    std::string_view text;
    std::string_view outcome;
  };
  const Case cases[] = {
      {R"({"type":"Workspace","session_id":"s"})", R"({"type":"Workspace"})"},
      {R"({"conversation_id":"c","session_id":"s","type":"Session","x":1})",
       R"({"type":"Session","session_id":"s","conversation_id":"c"})"},
      {R"({"type":"Session","session_id":"s"})", "missing field `conversation_id`"},
      {R"({"type":"Session","session_id":"s","conversation_id":"c","session_id":"t"})", "duplicate field `session_id`"},
      {R"({"type":"session","session_id":"s","conversation_id":"c"})",
       "unknown variant `session`, expected `Session` or `Workspace`"},
      {R"({"session_id":"s"})", "missing field `type`"},
      {R"({"type":"Workspace","type":"Workspace"})", "duplicate field `type`"},
      {"null", "invalid type: null, expected internally tagged enum AppTokenOwner"},
      {"12", "invalid type: integer `12`, expected internally tagged enum AppTokenOwner"},
      {R"(["Session","s","c"])", R"({"type":"Session","session_id":"s","conversation_id":"c"})"},
      {R"(["Session","s"])", "invalid length 1, expected struct variant AppTokenOwner::Session with 2 elements"},
  };
  for (const Case& c : cases) {
    const auto owner = read_record<AppTokenOwner>(c.text);
    EXPECT_EQ(owner ? write_record(*owner) : without_position(owner.error().message), c.outcome) << c.text;
  }
}

TEST(AppTokenOwner, AnswerFormSortsTheTagAmongTheKeys) {
  const AppTokenOwner owner = SessionOwner{"s-1", "c-1"};
  EXPECT_EQ(write_record_sorted(owner), R"({"conversation_id":"c-1","session_id":"s-1","type":"Session"})");
}

TEST(AppTokenClaims, RulesOfTheSealedForm) {
  const std::string& claims = testing::values::kClaimsSession;
  struct Case {
    std::string text;
    std::string_view failure;
  };
  const Case cases[] = {
      // The API's doubled keys do not apply inside sealed values.
      {replace(claims, R"("workspace_id")", R"("space_id")"), "missing field `workspace_id`"},
      // A collection refuses keys it does not know, and so fails the whole token.
      {replace(claims, R"({"name":"tasks","access":"write"})", R"({"name":"tasks","mode":"write"})"),
       "unknown field `mode`, expected `name` or `access`"},
      {replace(claims, R"("principal_type":"user")", R"("principal_type":"User")"),
       "unknown variant `User`, expected `user` or `service_identity`"},
      {replace(claims, R"("access":"write","collections")", R"("access":"admin","collections")"),
       "unknown variant `admin`, expected `read` or `write`"},
  };
  for (const Case& c : cases) EXPECT_EQ(without_position(outcome(read_record<AppTokenClaims>(c.text))), c.failure);

  const auto bare = read_record<AppCollection>(R"({"name":"tasks"})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->access, AppAccess::Read);
}

TEST(AppToken, BearerAndValidity) {
  EXPECT_EQ(app_token_sealed_text("rux_at_abc-_9"), "abc-_9");
  EXPECT_EQ(app_token_sealed_text("rux_at_"), "");
  EXPECT_EQ(app_token_sealed_text("rux_ak_abc"), std::nullopt);
  EXPECT_EQ(app_token_sealed_text("Rux_at_abc"), std::nullopt);

  auto token = read_record<SealedAppToken>(testing::values::kAppToken);
  ASSERT_TRUE(token);
  EXPECT_TRUE(app_token_valid(*token, token->expires_at - 1));
  EXPECT_FALSE(app_token_valid(*token, token->expires_at)) << "refused from its own second on";
  EXPECT_FALSE(app_token_valid(*token, token->expires_at + 1));
}

TEST(Grant, IssuedForAnHourForOneLink) {
  const Grant grant = issue_grant("link-1", 1'000);
  EXPECT_EQ(write_record(grant), R"({"l":"link-1","e":4600})");
  EXPECT_TRUE(grant_valid(grant, "link-1", 4'599));
  EXPECT_FALSE(grant_valid(grant, "link-1", 4'600));
  EXPECT_FALSE(grant_valid(grant, "link-2", 1'000)) << "another link's grant, though unexpired";
}

TEST(SealedAccountSecret, WrittenWithItsKindAndReadWithoutOne) {
  const auto old = read_record<SealedAccountSecret>(R"({"refresh_token":"r","account":"a@b.c"})");
  ASSERT_TRUE(old);
  EXPECT_EQ(old->kind, SecretKind::GoogleOauth);
  EXPECT_EQ(write_record(*old), R"({"refresh_token":"r","account":"a@b.c","kind":"google_oauth"})");
}

}  // namespace
}  // namespace rux
