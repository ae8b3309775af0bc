#include "core/identity/sign_in_helpers.hpp"

#include <gtest/gtest.h>

#include "base/random.hpp"

namespace rux {
namespace {

TEST(SignInHelpers, ScopeNamesTakeTheGrantedSpelling) {
  const std::vector<std::string> candidates = {"auth/drive.readonly", "drive", "https://x.example/auth/Mail"};
  struct Case {
    const char* requested;
    const char* answer;
  };
  const std::vector<Case> cases = {
      {"drive.readonly", "auth/drive.readonly"},  // by its last path segment
      {"DRIVE", "drive"},                         // ignoring ASCII case
      {"mail", "https://x.example/auth/Mail"},    // the candidate's own letter case
      {"ive", "ive"},                             // the suffix needs the slash
      {"calendar", "calendar"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> requested = {c.requested};
    EXPECT_EQ(canonical_scope_names(requested, candidates), std::vector<std::string>{c.answer}) << c.requested;
  }
  const std::vector<std::string> no_candidates;
  EXPECT_EQ(canonical_scope_names(std::vector<std::string>{"DRIVE"}, no_candidates), std::vector<std::string>{"DRIVE"});
}

TEST(SignInHelpers, SecretBindingsOfDifferentFieldsNeverMeet) {
  // Joined with bare bars these two would both read "a|b|c|d|e|f".
  EXPECT_NE(app_secret_binding("a|b", "c", "d", "e", "f"), app_secret_binding("a", "b|c", "d", "e", "f"));
  EXPECT_NE(app_secret_binding("", "ab", "", "", ""), app_secret_binding("a", "b", "", "", ""));
  EXPECT_EQ(app_secret_binding("o1", "u1", "app", "drive", "v"), app_secret_binding("o1", "u1", "app", "drive", "v"));
}

TEST(SignInHelpers, ProvidersAndReturnPaths) {
  const std::vector<std::pair<std::uint8_t, AgentProvider>> settings = {
      {1, AgentProvider::Openai}, {0, AgentProvider::Google}, {2, AgentProvider::Mistral}, {1, AgentProvider::Anthropic}};
  EXPECT_EQ(providers_with_setting(settings), (std::vector<std::string>{"openai", "anthropic"}));
  EXPECT_TRUE(providers_with_setting({}).empty());
  const AppError refused = provider_not_offered_error(AgentProvider::Deepseek);
  EXPECT_EQ(refused.status, 422);
  EXPECT_EQ(refused.reason, "provider_not_offered");
  EXPECT_EQ(refused.message, "this installation doesn't offer DeepSeek's models");

  EXPECT_EQ(app_sign_in_return_path("o1", "drive ok&x", std::nullopt), "/organisations/o1/settings?app_sign_in=drive+ok%26x");
  EXPECT_EQ(app_sign_in_return_path("o1", "drive", "denied"),
            "/organisations/o1/settings?app_sign_in=drive&app_sign_in_error=denied");
  EXPECT_EQ(sign_in_method_label({SignInMethod::Kind::MagicLink, ""}), "magic_link");
  EXPECT_EQ(sign_in_method_label({SignInMethod::Kind::Sso, "okta"}), "sso:okta");
}

TEST(SignInHelpers, AConnectionStartReturnsOnlyWithinThisSite) {
  struct Case {
    std::optional<std::string_view> return_to;
    std::string_view answer;
  };
  const std::vector<Case> cases = {
      {"/organisations/o1/drives", "/organisations/o1/drives"},
      {"//elsewhere", "/organisations"},
      {"/\\evil.example", "/organisations"},
      {"/\t/evil.example", "/organisations"},  // read as //evil.example once the tab is dropped
      {"/\n/evil.example", "/organisations"},
      {"/ /x", "/organisations"},
      {"https://evil.example/", "/organisations"},
      {"", "/organisations"},
      {std::nullopt, "/organisations"},
  };
  const Timestamp now{1'800'000'000, 5};
  for (const Case& c : cases) {
    const ConnectionStart start = connection_start_record(now, "c1", "o1", "u1", true, false, c.return_to);
    EXPECT_EQ(start.return_to, c.answer) << (c.return_to ? *c.return_to : "(none)");
    EXPECT_EQ(start.expires_at, (Timestamp{1'800'000'600, 5}));
  }
}

TEST(SignInHelpers, SsoRequestValuesAreFreshUrlSafeText) {
  SeededRandom random(3);
  const SsoRequest first = new_sso_request(random, "/organisations");
  const SsoRequest second = new_sso_request(random, "/organisations");
  EXPECT_EQ(first.state.size(), 32u);
  EXPECT_EQ(first.nonce.size(), 32u);
  EXPECT_EQ(first.pkce_verifier.size(), 64u);
  EXPECT_EQ(first.state.find_first_of("+/="), std::string::npos);
  EXPECT_NE(first.state, second.state);
  EXPECT_FALSE(first.flag);
}

}  // namespace
}  // namespace rux
