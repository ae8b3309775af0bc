// The principal extractor through the whole middleware stack: a test route table whose
// handlers take require_session, over the SQLite stores of a scratch database. Every
// case runs with the stack inline and as `rux serve` runs it (timers in the state, every
// answer deferred by the time limit and delivered on the calling thread).
#include "api/http/require_session.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "api/http/error_body.hpp"
#include "api/http/handler.hpp"
#include "api/http/layers/principal_layers.hpp"
#include "api/http/router.hpp"
#include "base/timer_queue.hpp"
#include "base/record_codec_impl.hpp"
#include "core/app_state.hpp"
#include "core/identity/issuer_token.hpp"
#include "core/store/organisation_store.hpp"
#include "core/store/session_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"
#include "core/store/sqlite/test_support.hpp"
#include "core/store/user_store.hpp"

namespace rux::http {

// Who called: {"organisation":..,"user":..}.
struct Caller {
  std::string organisation;
  std::string user;
};
constexpr auto describe(codec::Tag<Caller>) {
  return codec::record("Caller", codec::field("organisation", &Caller::organisation),
                       codec::field("user", &Caller::user));
}

}  // namespace rux::http

RUX_RECORD_CODEC(rux::http::Caller)

namespace rux::http {
namespace {

using namespace store::sqlite::test_support;

constexpr std::string_view kSpace = "/v1/organisations/{organisation_id}/spaces/{space_id}";

// Answers who called, or the extractor's refusal.
Result<Caller> who_is_calling(const AppState&, const Principal& caller) {
  return Caller{std::string(caller.organisation_id()), std::string(caller.user_id())};
}

RouteTable test_routes() {
  static const std::string files = std::string(kSpace) + "/files";
  static const std::string file = std::string(kSpace) + "/files/{file_id}";
  RouteTable routes;
  add_route(routes, {.method = "GET", .path = "/v1/me", .key_scope = "people_only"}, who_is_calling);
  add_route(routes, {.method = "GET", .path = "/v1/organisations/{organisation_id}/users", .key_scope = "people_only"},
            who_is_calling);
  add_route(routes, {.method = "POST", .path = files, .key_scope = "files:write"}, who_is_calling);
  add_route(routes, {.method = "GET", .path = file, .key_scope = "files:read"}, who_is_calling);
  add_route(routes, {.method = "GET", .path = "/v1/open", .key_scope = "public"}, who_is_calling);
  return routes;
}

// Every well-formed key is the key of service identity `svc` of organisation o1.
struct FakeKeys final : ApiKeyVerifier {
  std::vector<ApiScope> scopes;
  Result<KeyPrincipal> verify(std::string_view, const Request&) const override {
    KeyPrincipal key{.api_key_id = "KKKKKKKKKKKK", .scopes = scopes, .scim_token = false, .principal = {}};
    key.principal.user.id = "svc";
    key.principal.user.organisation_id = "o1";
    key.principal.user.platform_admin = true;  // never counts through a key
    key.principal.service_identity = ServiceIdentityDetails{"KKKKKKKKKKKK", std::nullopt, std::nullopt};
    return key;
  }
};

// Accepts the token "good.issuer.token" with the subject and organisation claim given.
struct FakeIssuer final : IssuerTokenVerifier {
  std::string subject;
  std::optional<std::string> issuer_org;
  Result<void> verify(std::string_view token, std::string_view audience, boost::json::object& claims) const override {
    if (token != "good.issuer.token" || audience != "rux-api") return std::unexpected(AppError::internal());
    claims["sub"] = subject;
    if (issuer_org) claims["org_id"] = *issuer_org;
    return {};
  }
};

std::string make_key() {
  std::string first63 = "rux_sk_" + std::string(12, 'K') + "_" + std::string(43, 'a');
  return first63 + api_key_checksum(first63);
}

enum class Mode { Inline, Deferred };

class RequireSessionTest : public ::testing::TestWithParam<Mode> {
 protected:
  RequireSessionTest() {
    if (GetParam() == Mode::Deferred) state_->timers = timers_;
    state_->clock = clock_;
    state_->sleeper = std::make_shared<ManualSleeper>();
    auto config = std::make_shared<ServiceConfig>();
    config->secure_cookies = false;
    config_ = config;
    state_->config = config;
    store::sqlite::serve_from_sqlite(state_->stores, store_);
    for (auto [id, slug, issuer] : {std::tuple{"o1", "one", "iss-org-1"}, std::tuple{"o2", "two", "iss-org-2"}}) {
      OrganisationRecord o;
      o.id = id;
      o.slug = slug;
      o.name = slug;
      o.issuer_org_id = issuer;
      EXPECT_TRUE(state_->stores.organisations->create_organisation(o, {}));
    }
    add_user("o1", "ann", UserStatus::Active, false, "sub-ann");
    add_user("o2", "ann2", UserStatus::Active, false, "sub-ann");  // the same identity in o2
    add_user("o1", "pat", UserStatus::Active, true);
    add_user("o1", "inv", UserStatus::Invited);
    add_user("o1", "dee", UserStatus::Deactivated);
    add_user("o2", "bob", UserStatus::Active);
  }

  void add_user(std::string org, std::string id, UserStatus status, bool platform_admin = false,
                std::optional<std::string> subject = std::nullopt) {
    UserRecord u = new_user_record(
        NewUser{.id = id, .organisation_id = org, .email = id + "@x.io", .display_name = id, .role = UserRole::Member,
                .identity = subject ? std::optional(UserIdentity{"https://issuer", *subject}) : std::nullopt},
        clock_->now());
    u.status = status;
    u.platform_admin = platform_admin;
    ASSERT_TRUE(state_->stores.users->create_user(u, {}));
    MintedSession minted = mint_local_owner_session(*state_->random, clock_->now(), id, org);
    ASSERT_TRUE(state_->stores.sessions->create_session(minted.record));
    tokens_[id] = minted.token;
  }

  struct Answered {
    std::uint16_t status;
    boost::json::value body;
  };

  Answered call(std::string method, std::string target, std::vector<std::pair<std::string, std::string>> headers,
                CredentialVerifiers verifiers = {}) {
    ApiRouter router(state_, test_routes(), std::move(verifiers));
    auto request = Request::make(std::move(method), target);
    for (auto& [name, value] : headers) request->headers.add(name, value);
    Answer answer = router.call(*request);
    EXPECT_EQ(answer.is_ready(), GetParam() == Mode::Inline);
    std::optional<Response> out;
    std::move(answer).deliver([&](detail::Pending::Outcome o) { out = std::get<Response>(std::move(o)); });
    if (!out) {
      ADD_FAILURE() << "no answer";
      return Answered{0, {}};
    }
    return Answered{out->status, out->body.empty() ? boost::json::value() : boost::json::parse(out->body)};
  }
  static std::pair<std::string, std::string> bearer(std::string_view token) {
    return {"authorization", "Bearer " + std::string(token)};
  }
  static void expect_ok(const Answered& a, std::string_view organisation, std::string_view user) {
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.body.at("organisation").as_string(), organisation);
    EXPECT_EQ(a.body.at("user").as_string(), user);
  }
  static void expect_error(const Answered& a, std::uint16_t status, std::string_view code, std::string_view message) {
    EXPECT_EQ(a.status, status) << a.body;
    EXPECT_EQ(a.body.at("error").at("code").as_string(), code) << a.body;
    EXPECT_EQ(a.body.at("error").at("message").as_string(), message) << a.body;
  }
  static void expect_unauthenticated(const Answered& a) {
    expect_error(a, 401, "unauthenticated", "a valid session is required");
  }

  std::shared_ptr<TimerQueue> timers_ = std::make_shared<TimerQueue>();
  ScratchFolder folder_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::shared_ptr<store::sqlite::SqliteStore> store_ = open_store(folder_, clock_);
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  std::shared_ptr<ServiceConfig> config_;
  std::map<std::string, std::string> tokens_;
};

TEST_P(RequireSessionTest, WithoutAValidCredentialEveryProtectedRouteAnswers401) {
  const std::vector<std::vector<std::pair<std::string, std::string>>> refused = {
      {},
      {bearer("not-a-session")},
      {bearer(tokens_["dee"])},                      // deactivated
      {{"authorization", "bearer " + tokens_["ann"]}},  // lower-case scheme: no bearer, no cookie
      {{"authorization", "Basic " + tokens_["ann"]}},
      {bearer("   ")},
      {bearer("rux_sk")},  // six characters: a session token, unknown
  };
  for (const auto& headers : refused) {
    expect_unauthenticated(call("GET", "/v1/me", headers));
    expect_unauthenticated(call("GET", "/v1/organisations/o1/users", headers));
  }
  expect_ok(call("GET", "/v1/me", {bearer(tokens_["ann"])}), "o1", "ann");
  expect_ok(call("GET", "/v1/me", {bearer(tokens_["inv"])}), "o1", "inv");  // invited people pass

  // A session a nanosecond past its expiry is gone.
  clock_->set(clock_->now().plus_seconds(kLocalSessionSeconds).plus_nanos(1));
  expect_unauthenticated(call("GET", "/v1/me", {bearer(tokens_["ann"])}));
}

TEST_P(RequireSessionTest, ASessionOfOneOrganisationIsRefusedOnTheRoutesOfAnother) {
  expect_ok(call("GET", "/v1/organisations/o1/users", {bearer(tokens_["ann"])}), "o1", "ann");
  expect_error(call("GET", "/v1/organisations/o2/users", {bearer(tokens_["ann"])}), 404, "not_found",
               "organisation not found");
  expect_error(call("GET", "/v1/organisations/o2/spaces/s1/files/f1", {bearer(tokens_["ann"])}), 404, "not_found",
               "organisation not found");
  // A platform administrator acting as themselves reaches every organisation.
  expect_ok(call("GET", "/v1/organisations/o2/users", {bearer(tokens_["pat"])}), "o1", "pat");

  // Off the organisation routes the organisation header decides.
  expect_unauthenticated(call("GET", "/v1/me", {bearer(tokens_["ann"]), {"rux-organisation", "o2"}}));
  expect_ok(call("GET", "/v1/me", {bearer(tokens_["ann"]), {"rux-organisation", " o1 "}}), "o1", "ann");
  expect_ok(call("GET", "/v1/me", {bearer(tokens_["pat"]), {"rux-organisation", "o2"}}), "o1", "pat");
}

TEST_P(RequireSessionTest, CookiesFollowTheRoutesOrganisation) {
  const std::string cookie =
      "rux_org=o1.o2; rux_session_o1=" + tokens_["ann"] + "; rux_session_o2=" + tokens_["bob"];
  expect_ok(call("GET", "/v1/me", {{"cookie", cookie}}), "o1", "ann");  // the active organisation
  expect_ok(call("GET", "/v1/organisations/o2/users", {{"cookie", cookie}}), "o2", "bob");
  expect_ok(call("GET", "/v1/me", {{"cookie", "rux_session=" + tokens_["bob"]}}), "o2", "bob");
  expect_ok(call("GET", "/v1/me", {{"cookie", "rux_session_o2=" + tokens_["bob"]}}), "o2", "bob");
  // With secure cookies on, only the __Host- names count.
  config_->secure_cookies = true;
  expect_unauthenticated(call("GET", "/v1/me", {{"cookie", "rux_session_o2=" + tokens_["bob"]}}));
  expect_ok(call("GET", "/v1/me", {{"cookie", "__Host-rux_session_o2=" + tokens_["bob"]}}), "o2", "bob");
}

TEST_P(RequireSessionTest, ABearerWithADotIsAnIssuerToken) {
  // The desktop configures no audience: no issuer token is taken, and a dotted bearer is
  // never tried as a session.
  expect_unauthenticated(call("GET", "/v1/me", {bearer("good.issuer.token")}));

  config_->oidc_api_audience = "rux-api";
  config_->issuer_url = "https://issuer";
  auto issuer = std::make_shared<FakeIssuer>();
  issuer->subject = "sub-ann";
  state_->issuer_verifier = issuer;
  expect_ok(call("GET", "/v1/me", {bearer("good.issuer.token")}), "o1", "ann");  // the first membership
  expect_unauthenticated(call("GET", "/v1/me", {bearer("bad.issuer.token")}));

  config_->organisation_claim = "org_id";
  issuer->issuer_org = "iss-org-2";
  expect_ok(call("GET", "/v1/me", {bearer("good.issuer.token")}), "o2", "ann2");
  issuer->issuer_org = "iss-org-unknown";
  expect_ok(call("GET", "/v1/me", {bearer("good.issuer.token")}), "o1", "ann");

  issuer->subject = "sub-nobody";
  expect_error(call("GET", "/v1/me", {bearer("good.issuer.token")}), 403, "insufficient_scope",
               "issuer access tokens without an Rux user can't use this endpoint; use an API key");
}

TEST_P(RequireSessionTest, ApiKeysGoByScopeAndOrganisation) {
  auto keys = std::make_shared<FakeKeys>();
  keys->scopes = {ApiScope::FilesRead};
  const CredentialVerifiers verifiers{keys, nullptr};
  const auto key = bearer(make_key());

  expect_error(call("POST", "/v1/organisations/o1/spaces/s1/files", {key}, verifiers), 403, "insufficient_scope",
               "this API key lacks the files:write scope");
  expect_ok(call("GET", "/v1/organisations/o1/spaces/s1/files/f1", {key}, verifiers), "o1", "svc");
  // A key's identity is never a platform administrator's reach.
  expect_error(call("GET", "/v1/organisations/o2/spaces/s1/files/f1", {key}, verifiers), 404, "not_found",
               "organisation not found");
  expect_error(call("GET", "/v1/me", {key}, verifiers), 403, "insufficient_scope", "API keys can't use this endpoint");
  expect_error(call("GET", "/v1/me", {bearer("rux_sk_")}, verifiers), 403, "insufficient_scope",
               "API keys can't use this endpoint");
  // A public route lets the key pass unverified; the extractor then has no principal.
  expect_unauthenticated(call("GET", "/v1/open", {key}, verifiers));
  // An app token without the layer's principal.
  expect_unauthenticated(call("GET", "/v1/open", {bearer("rux_at_sealed")}, verifiers));

  keys->scopes = {ApiScope::FilesWrite};
  expect_ok(call("POST", "/v1/organisations/o1/spaces/s1/files", {key}, verifiers), "o1", "svc");
}

INSTANTIATE_TEST_SUITE_P(Modes, RequireSessionTest, ::testing::Values(Mode::Inline, Mode::Deferred),
                         [](const auto& info) { return info.param == Mode::Inline ? "Inline" : "Deferred"; });

TEST(BearerForm, ToldApartByText) {
  EXPECT_EQ(bearer_form("rux_sk_"), BearerForm::ApiKey);
  EXPECT_EQ(bearer_form("rux_sk"), BearerForm::SessionToken);
  EXPECT_EQ(bearer_form("rux_at_x.y"), BearerForm::AppToken);
  EXPECT_EQ(bearer_form("a.b"), BearerForm::IssuerToken);
  EXPECT_EQ(bearer_form("abc_DEF-1"), BearerForm::SessionToken);
}

}  // namespace
}  // namespace rux::http
