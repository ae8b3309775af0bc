// The principal layers, the via-space scope and the SCIM error form, each driven on its
// own over a small inner service that records what it saw. The layer tables run twice:
// alone, and placed as `rux serve` places them around the time limit with timers in the
// state, where the answer is deferred and the inner stack runs when it is delivered.
#include "api/http/layers/principal_layers.hpp"

#include <deque>

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "api/http/layers/middleware.hpp"
#include "api/http/route.hpp"
#include "base/time.hpp"
#include "base/timer_queue.hpp"
#include "core/app_state.hpp"
#include "core/events/request_context.hpp"
#include "core/domain/reach/via_space_scope.hpp"

namespace rux::http {
namespace {

// The inner service: answers 200 and remembers the request's principals and scope.
struct Inner final : Service {
  mutable int calls = 0;
  mutable std::shared_ptr<const KeyPrincipal> key;
  mutable std::shared_ptr<const AppPrincipal> app;
  mutable std::optional<ViaSpaceScope> via;
  mutable std::optional<RequestActor> actor;
  Answer call(Request& r) const override {
    ++calls;
    key = r.key_principal;
    app = r.app_principal;
    via = current_via_space();
    actor = current_request_actor() ? std::optional(*current_request_actor()) : std::nullopt;
    return Response::json(200, "{}");
  }
};

Response answer_of(Answer a) {
  std::optional<Response> out;
  std::move(a).deliver([&](detail::Pending::Outcome o) { out = std::get<Response>(std::move(o)); });
  return *out;
}

enum class Mode { Inline, Deferred };

class Stacked : public ::testing::TestWithParam<Mode> {
 protected:
  Stacked() {
    if (GetParam() == Mode::Deferred) state_->timers = timers_;
  }
  // `service` behind the time limit: with timers its answer is deferred, and it runs when
  // the answer is delivered.
  std::shared_ptr<const Service> timed(std::shared_ptr<const Service> service) const {
    return limit_request_time_layer(std::move(service), state_);
  }

  std::shared_ptr<TimerQueue> timers_ = std::make_shared<TimerQueue>();
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
};

std::string mode_name(const ::testing::TestParamInfo<Mode>& info) {
  return info.param == Mode::Inline ? "Inline" : "Deferred";
}

// A request matched to a route of the given key scope ("" for no matched route).
struct Matched {
  Route route;
  std::shared_ptr<Request> request;

  Matched(std::string_view key_scope, std::string_view bearer, std::string_view path = "/v1/test") {
    route.op = Operation{.method = "GET", .path = path, .key_scope = key_scope};
    route.key_scope = parse_endpoint_scope(key_scope);
    request = Request::make("GET", path);
    if (!key_scope.empty()) request->route = &route;
    if (!bearer.empty()) request->headers.set("authorization", "Bearer " + std::string(bearer));
  }
};

// A well-formed key: 12 id and 43 secret characters and their checksum.
std::string make_key(char fill = 'a') {
  std::string first63 = "rux_sk_" + std::string(12, 'K') + "_" + std::string(43, fill);
  return first63 + api_key_checksum(first63);
}

struct FakeKeys final : ApiKeyVerifier {
  std::optional<KeyPrincipal> known;  // the one key that exists, for any well-formed text
  mutable int lookups = 0;
  Result<KeyPrincipal> verify(std::string_view, const Request&) const override {
    ++lookups;
    if (!known) return std::unexpected(AppError::make(401, "unauthenticated", "this API key is not valid"));
    return *known;
  }
};

class ApiKeyLayer : public Stacked {};
INSTANTIATE_TEST_SUITE_P(Modes, ApiKeyLayer, ::testing::Values(Mode::Inline, Mode::Deferred), mode_name);

TEST(ApiKeyText, ChecksumCatchesEveryChangedCharacter) {
  const std::string key = make_key();
  ASSERT_EQ(key.size(), 69u);
  EXPECT_TRUE(is_well_formed_api_key(key));
  for (std::size_t i = 7; i < key.size(); ++i) {
    if (i == 19) continue;
    std::string changed = key;
    changed[i] = changed[i] == 'z' ? 'y' : 'z';
    EXPECT_FALSE(is_well_formed_api_key(changed)) << i;
  }
  std::string dash = make_key();
  dash[30] = '-';
  const std::string cases[] = {key.substr(0, 68), key + "a", dash, "rux_sk_" + std::string(11, 'K') + "_" + std::string(44, 'a') + key.substr(63)};
  for (const auto& bad : cases) EXPECT_FALSE(is_well_formed_api_key(bad)) << bad;
  // The checksum is 6 base-62 digits, zero-padded.
  EXPECT_EQ(api_key_checksum("").size(), 6u);
  EXPECT_EQ(api_key_checksum(""), "000000");  // CRC-32 of nothing is 0
}

TEST_P(ApiKeyLayer, JudgesTheRouteBeforeTheKey) {
  auto inner = std::make_shared<Inner>();
  auto keys = std::make_shared<FakeKeys>();
  const auto layer = timed(api_key_layer(inner, keys));
  struct Case {
    const char* scope;
    std::string bearer;
    std::uint16_t status;
    const char* message;
  };
  const Case cases[] = {
      {"public", "rux_sk_garbage", 200, nullptr},  // not examined at all
      {"people_only", make_key(), 403, "API keys can't use this endpoint"},
      {"app_token_only", make_key(), 403, "API keys can't use this endpoint"},
      {"", make_key(), 403, "API keys can't use this endpoint"},  // no matched route
      {"files:read", "rux_sk_garbage", 401, "this API key is malformed"},
      {"files:read", "rux_sk", 200, nullptr},  // six characters: not an API key
  };
  for (const auto& c : cases) {
    Matched m(c.scope, c.bearer);
    const Response r = answer_of(layer->call(*m.request));
    EXPECT_EQ(r.status, c.status) << c.scope << " " << c.bearer;
    if (c.message) {
      EXPECT_EQ(boost::json::parse(r.body).at("error").at("message"), c.message);
    }
  }
  EXPECT_EQ(keys->lookups, 0) << "no store read for closed routes or malformed keys";
}

TEST_P(ApiKeyLayer, WithoutAKeyStoreEveryKeyIsUnknown) {
  const auto layer = timed(api_key_layer(std::make_shared<Inner>(), nullptr));
  Matched m("files:read", make_key());
  const Response r = answer_of(layer->call(*m.request));
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.body, R"({"error":{"code":"unauthenticated","message":"this API key is not valid"}})");
}

TEST_P(ApiKeyLayer, ScopesAndScimTokensByTable) {
  struct Case {
    const char* route_scope;
    std::vector<ApiScope> held;
    bool scim;
    std::uint16_t status;
    const char* message;
  };
  const Case cases[] = {
      {"files:read", {ApiScope::FilesWrite}, false, 200, nullptr},
      {"files:write", {ApiScope::FilesRead}, false, 403, "this API key lacks the files:write scope"},
      {"workflows:run", {ApiScope::WorkflowsWrite}, false, 403, "this API key lacks the workflows:run scope"},
      {"any_key", {}, false, 200, nullptr},
      {"any_key", {}, true, 403, "SCIM tokens can only use SCIM"},
      {"scim", {ApiScope::FilesRead}, false, 403, "only SCIM tokens can use SCIM"},
      {"scim", {}, true, 200, nullptr},
  };
  for (const auto& c : cases) {
    auto inner = std::make_shared<Inner>();
    auto keys = std::make_shared<FakeKeys>();
    keys->known = KeyPrincipal{.api_key_id = "KKKKKKKKKKKK", .scopes = c.held, .scim_token = c.scim, .principal = {}};
    Matched m(c.route_scope, make_key());
    const Response r = answer_of(timed(api_key_layer(inner, keys))->call(*m.request));
    EXPECT_EQ(r.status, c.status) << c.route_scope;
    if (c.message) {
      EXPECT_EQ(boost::json::parse(r.body).at("error").at("message"), c.message) << c.route_scope;
      EXPECT_EQ(inner->calls, 0);
    } else {
      ASSERT_TRUE(inner->key) << c.route_scope;
      EXPECT_EQ(inner->key->api_key_id, "KKKKKKKKKKKK");
    }
  }
}

TEST_P(ApiKeyLayer, RunsTheRestInTheKeysRequestContext) {
  auto inner = std::make_shared<Inner>();
  auto keys = std::make_shared<FakeKeys>();
  keys->known = KeyPrincipal{.api_key_id = "KKKKKKKKKKKK", .scopes = {ApiScope::FilesRead}, .scim_token = false,
                             .principal = {}};
  keys->known->principal.user.id = "svc";
  keys->known->principal.user.organisation_id = "o1";
  keys->known->principal.service_identity = ServiceIdentityDetails{"KKKKKKKKKKKK", "link-1", std::nullopt};
  const auto layer = timed(api_key_layer(inner, keys));

  Matched m("files:read", make_key());
  ASSERT_EQ(answer_of(layer->call(*m.request)).status, 200);
  EXPECT_EQ(inner->actor, (RequestActor{"o1", "svc", "KKKKKKKKKKKK", std::nullopt, "link-1"}));
  EXPECT_EQ(current_request_actor(), nullptr);  // ended with the call

  // A context of the same organisation installed further out is kept.
  const RequestActor outer{"o1", "person", std::nullopt, "app-1", std::nullopt};
  RequestActorScope scope(outer);
  Matched again("files:read", make_key());
  ASSERT_EQ(answer_of(layer->call(*again.request)).status, 200);
  EXPECT_EQ(inner->actor, outer);
}

TEST(CheckKeyScope, NamesTheMissingScopeInDetails) {
  const ApiScope held[] = {ApiScope::FilesRead};
  const auto r = check_key_scope(parse_endpoint_scope("files:write"), held);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().status, 403);
  EXPECT_EQ(r.error().code, "insufficient_scope");
  EXPECT_EQ(*r.error().details, boost::json::parse(R"({"required_scope":"files:write"})"));
  EXPECT_EQ(parse_endpoint_scope("files:execute"), std::nullopt);
}

// App-token cases run against routes registered as the API registers them, so the
// requests carry a matched template and decoded path parameters.
class AppTokenTest : public Stacked {
 protected:
  static constexpr std::string_view S = "/v1/organisations/{organisation_id}/spaces/{space_id}";

  AppTokenTest() {
    using K = AppRoute::Kind;
    struct Registered {
      std::string_view method;
      std::string path;
      std::optional<AppRoute> app;
    };
    const Registered routes[] = {
        {"GET", std::string(S) + "/files/{file_id}", AppRoute{K::Files, false}},
        {"POST", std::string(S) + "/files", AppRoute{K::Files, true}},
        {"GET", std::string(S) + "/apps/{app_id}/instances/{instance_id}", AppRoute{K::Instance, false}},
        {"POST", std::string(S) + "/apps/{app_id}/instances/{instance_id}/decisions", AppRoute{K::Instance, false}},
        {"POST", std::string(S) + "/apps/{app_id}/instances/{instance_id}/images", AppRoute{K::Instance, true}},
        {"POST", std::string(S) + "/conversations/{conversation_id}/messages", AppRoute{K::Conversation, true}},
        {"GET", std::string(S) + "/conversations", std::nullopt},
        {"POST", std::string(S) + "/collections/{name}/records/query", AppRoute{K::Collection, false}},
        {"POST", std::string(S) + "/collections/{name}/records", AppRoute{K::Collection, true}},
        {"POST", std::string(S) + "/collections/{name}/records/batch", std::nullopt},
        {"GET", "/healthz", std::nullopt},
        {"GET", "/v1/organisations/{organisation_id}/users", std::nullopt},
    };
    for (const auto& r : routes) {
      templates_.push_back(r.path);
      table_.add({.method = r.method, .path = templates_.back(), .app_token = r.app},
                 [](const AppState&, Request&) -> Answer { return Response{}; });
    }
    claims_.organisation_id = "o1";
    claims_.workspace_id = "s1";
    claims_.app_id = "a1";
    claims_.instance_id = "i1";
    claims_.owner = SessionOwner{.session_id = "sess-1", .conversation_id = "c1"};
    claims_.collections = {{.name = "orders", .access = AppAccess::Read}};
  }

  std::shared_ptr<Request> request(std::string method, std::string_view path) {
    auto r = Request::make(std::move(method), path);
    auto m = table_.match(r->method, r->path);
    EXPECT_EQ(m.kind, RouteTable::Match::Kind::Found) << path;
    r->routing = Request::Routing::Found;
    r->route = m.route;
    r->params = std::move(m.params);
    r->headers.set("authorization", "Bearer rux_at_sealed");
    return r;
  }

  std::deque<std::string> templates_;
  RouteTable table_;
  AppTokenClaims claims_;
};

INSTANTIATE_TEST_SUITE_P(Modes, AppTokenTest, ::testing::Values(Mode::Inline, Mode::Deferred), mode_name);

TEST_P(AppTokenTest, RouteRulesByTable) {
  struct Case {
    const char* method;
    const char* path;
    bool write_access;
    const char* refusal;  // nullptr: allowed
  };
  const std::string can_not = "app tokens can't use this endpoint";
  const Case cases[] = {
      {"GET", "/v1/organisations/o1/spaces/s1/files/f1", false, nullptr},
      {"POST", "/v1/organisations/o1/spaces/s1/files", false, "this app has read access only"},
      {"POST", "/v1/organisations/o1/spaces/s1/files", true, nullptr},
      {"POST", "/v1/organisations/o1/spaces/s1/apps/a1/instances/i1/decisions", false, nullptr},
      {"POST", "/v1/organisations/o1/spaces/s1/apps/a1/instances/i1/images", false, "this app has read access only"},
      {"GET", "/v1/organisations/o1/spaces/s1/apps/a1/instances/i2", false, "an app token reads only its own instance"},
      {"GET", "/healthz", false, "app tokens can't use this endpoint"},
      {"GET", "/v1/organisations/o1/users", false, "app tokens can't use this endpoint"},
      {"GET", "/v1/organisations/o1/spaces/s1/conversations", false, "app tokens can't use this endpoint"},
      {"GET", "/v1/organisations/o1/spaces/s2/apps/a1/instances/i2", false, "space not found"},
      {"GET", "/v1/organisations/o2/spaces/s1/files/f1", false, "organisation not found"},
      {"POST", "/v1/organisations/o1/spaces/s1/conversations/c1/messages", true, nullptr},
      {"POST", "/v1/organisations/o1/spaces/s1/conversations/c2/messages", true,
       "an app token posts only to the conversation of the session that owns it"},
      {"POST", "/v1/organisations/o1/spaces/s1/collections/orders/records/query", false, nullptr},
      {"POST", "/v1/organisations/o1/spaces/s1/collections/orders/records", true,
       "the app reads the collection `orders` only"},
      {"POST", "/v1/organisations/o1/spaces/s1/collections/people/records/query", false,
       "the app doesn't declare the collection `people`"},
      {"POST", "/v1/organisations/o1/spaces/s1/collections/orders/records/batch", true,
       "app tokens can't use this endpoint"},
  };
  for (const auto& c : cases) {
    claims_.access = c.write_access ? AppAccess::Write : AppAccess::Read;
    const auto r = check_app_token_route(claims_, *request(c.method, c.path));
    if (!c.refusal) {
      EXPECT_TRUE(r) << c.method << " " << c.path << ": " << (r ? "" : r.error().message);
    } else {
      ASSERT_FALSE(r) << c.method << " " << c.path;
      EXPECT_EQ(r.error().message, c.refusal) << c.path;
    }
  }
  // A workspace-owned instance posts to no conversation.
  claims_.owner = WorkspaceOwner{};
  claims_.access = AppAccess::Write;
  EXPECT_FALSE(check_app_token_route(claims_, *request("POST", "/v1/organisations/o1/spaces/s1/conversations/c1/messages")));
}

TEST_P(AppTokenTest, LayerOpensChecksExpiryAndAdmits) {
  struct FakeTokens final : AppTokenVerifier {
    std::optional<SealedAppToken> sealed;
    std::optional<AppError> refusal;
    std::optional<SealedAppToken> open(std::string_view text) const override {
      return text == "sealed" ? sealed : std::nullopt;
    }
    Result<AppPrincipal> admit(const AppTokenClaims& claims, AppRoute, const Request&) const override {
      if (refusal) return std::unexpected(*refusal);
      return AppPrincipal{claims, {}};
    }
  };
  auto clock = std::make_shared<ManualClock>(Timestamp{1'000, 0});
  auto tokens = std::make_shared<FakeTokens>();
  tokens->sealed = SealedAppToken{claims_, 1'000};
  auto inner = std::make_shared<Inner>();
  const auto layer = timed(app_token_layer(inner, tokens, clock));
  const auto status = [&](std::string_view bearer = "rux_at_sealed") {
    auto r = request("GET", "/v1/organisations/o1/spaces/s1/files/f1");
    r->headers.set("authorization", "Bearer " + std::string(bearer));
    return answer_of(layer->call(*r)).status;
  };
  EXPECT_EQ(status(), 401) << "dead when expires_at equals now";
  tokens->sealed->expires_at = 1'001;
  EXPECT_EQ(status("rux_at_other"), 401) << "unopenable";
  tokens->refusal = AppError::make(409, "workspace_archived", "the space is archived");
  EXPECT_EQ(status(), 409);
  EXPECT_EQ(inner->calls, 0);
  tokens->refusal.reset();
  EXPECT_EQ(status(), 200);
  ASSERT_TRUE(inner->app);
  EXPECT_EQ(inner->app->claims.instance_id, "i1");
  EXPECT_EQ(status("a-session-token"), 200);

  const auto without = timed(app_token_layer(inner, nullptr, clock));
  auto r = request("GET", "/v1/organisations/o1/spaces/s1/files/f1");
  EXPECT_EQ(answer_of(without->call(*r)).body,
            R"({"error":{"code":"unauthenticated","message":"a valid session is required"}})");
}

class ViaSpaceLayer : public Stacked {};
INSTANTIATE_TEST_SUITE_P(Modes, ViaSpaceLayer, ::testing::Values(Mode::Inline, Mode::Deferred), mode_name);

TEST_P(ViaSpaceLayer, ReadsTheHeaderIntoTheHandlersScope) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> space;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{{"rux-via-space", "s_1-A"}}, "s_1-A"},
      {{{"rux-via-space", "  s1\t"}}, "s1"},
      {{{"rux-via-workspace", "s2"}}, "s2"},
      {{{"rux-via-space", std::string(64, 'a')}}, std::string(64, 'a')},
      {{{"rux-via-space", std::string(65, 'a')}, {"rux-via-workspace", "s2"}}, std::nullopt},
      {{{"rux-via-space", "s.1"}, {"rux-via-workspace", "s2"}}, std::nullopt},
      {{{"rux-via-space", "s 1"}}, std::nullopt},
      {{{"rux-via-space", "s\xC3\xA9"}}, std::nullopt},
  };
  auto inner = std::make_shared<Inner>();
  const auto layer = timed(via_space_layer(inner));
  for (const auto& c : cases) {
    auto request = Request::make("GET", "/v1/x");
    for (const auto& [name, value] : c.headers) request->headers.add(name, value);
    EXPECT_EQ(answer_of(layer->call(*request)).status, 200);
    EXPECT_EQ(inner->via ? std::optional(inner->via->space_id) : std::nullopt, c.space);
    EXPECT_FALSE(current_via_space()) << "the scope ends with the handler";
  }
}

class ScimErrorLayer : public Stacked {};
INSTANTIATE_TEST_SUITE_P(Modes, ScimErrorLayer, ::testing::Values(Mode::Inline, Mode::Deferred), mode_name);

TEST_P(ScimErrorLayer, RewritesErrorsOfScimRoutesOnly) {
  struct Failing final : Service {
    Answer call(Request&) const override {
      Response r = Response::json(409, R"({"error":{"code":"uniqueness","message":"a group with this displayName already exists"}})");
      r.headers.set("etag", "W/\"1\"");
      return r;
    }
  };
  // The SCIM form is outside the time limit: it rewrites the deferred answer.
  const auto layer = scim_error_layer(timed(std::make_shared<Failing>()));
  // SCIM routes are those registered with the key scope "scim", whatever their path.
  Matched scim("scim", "", "/scim/v2/organisations/o1/Groups");
  const Response r = answer_of(layer->call(*scim.request));
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.headers.find("content-type"), "application/scim+json");
  EXPECT_EQ(r.headers.find("etag"), "W/\"1\"");
  EXPECT_EQ(boost::json::parse(r.body), boost::json::parse(R"({"schemas":["urn:ietf:params:scim:api:messages:2.0:Error"],
      "scimType":"uniqueness","detail":"a group with this displayName already exists","status":"409"})"));

  Matched people("people_only", "", "/v1/organisations/o1/scim/tokens");
  EXPECT_EQ(answer_of(layer->call(*people.request)).headers.find("content-type"), "application/json");
  Matched unmatched("", "", "/scim/v2/organisations/o1/Nothing");
  EXPECT_EQ(answer_of(layer->call(*unmatched.request)).headers.find("content-type"), "application/json");
}

}  // namespace
}  // namespace rux::http
