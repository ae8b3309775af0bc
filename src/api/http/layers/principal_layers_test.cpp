// The principal layers, the via-space scope and the SCIM error form, each driven on its
// own over a small inner service that records what it saw.
#include "api/http/layers/principal_layers.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "api/http/route.hpp"
#include "core/domain/reach/via_space_scope.hpp"

namespace rux::http {
namespace {

// The inner service: answers 200 and remembers the request's principals and scope.
struct Inner final : Service {
  mutable int calls = 0;
  mutable std::shared_ptr<const KeyPrincipal> key;
  mutable std::shared_ptr<const AppPrincipal> app;
  mutable std::optional<ViaSpaceScope> via;
  Answer call(Request& r) const override {
    ++calls;
    key = r.key_principal;
    app = r.app_principal;
    via = current_via_space();
    return Response::json(200, "{}");
  }
};

Response answer_of(Answer a) {
  std::optional<Response> out;
  std::move(a).deliver([&](detail::Pending::Outcome o) { out = std::get<Response>(std::move(o)); });
  return *out;
}

// A request matched to a route of the given key scope ("" for no matched route).
struct Matched {
  Route route;
  std::shared_ptr<Request> request;

  Matched(std::string_view key_scope, std::string_view bearer, std::string_view path = "/v1/test") {
    route.op = Operation{.method = "GET", .path = path, .key_scope = key_scope};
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

TEST(ApiKeyLayer, JudgesTheRouteBeforeTheKey) {
  auto inner = std::make_shared<Inner>();
  auto keys = std::make_shared<FakeKeys>();
  const auto layer = api_key_layer(inner, keys);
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

TEST(ApiKeyLayer, WithoutAKeyStoreEveryKeyIsUnknown) {
  const auto layer = api_key_layer(std::make_shared<Inner>(), nullptr);
  Matched m("files:read", make_key());
  const Response r = answer_of(layer->call(*m.request));
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.body, R"({"error":{"code":"unauthenticated","message":"this API key is not valid"}})");
}

TEST(ApiKeyLayer, ScopesAndScimTokensByTable) {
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
    keys->known = KeyPrincipal{.api_key_id = "KKKKKKKKKKKK", .scopes = c.held, .scim_token = c.scim};
    Matched m(c.route_scope, make_key());
    const Response r = answer_of(api_key_layer(inner, keys)->call(*m.request));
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

TEST(CheckKeyScope, NamesTheMissingScopeInDetails) {
  const ApiScope held[] = {ApiScope::FilesRead};
  const auto r = check_key_scope(parse_endpoint_scope("files:write"), held);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().status, 403);
  EXPECT_EQ(r.error().code, "insufficient_scope");
  EXPECT_EQ(*r.error().details, boost::json::parse(R"({"required_scope":"files:write"})"));
  EXPECT_EQ(parse_endpoint_scope("files:execute"), std::nullopt);
}

TEST(AppTokenLayer, RefusesUnknownTokensAndKeepsAcceptedOnes) {
  struct FakeTokens final : AppTokenVerifier {
    Result<AppPrincipal> verify(std::string_view token, const Request&) const override {
      if (token == "rux_at_good") return AppPrincipal{.organisation_id = "o1", .space_id = "s1", .app_id = "a", .instance_id = "i"};
      return std::unexpected(AppError::make(403, "insufficient_scope", "app tokens can't use this endpoint"));
    }
  };
  auto inner = std::make_shared<Inner>();
  const auto without = app_token_layer(inner, nullptr);
  const auto with = app_token_layer(inner, std::make_shared<FakeTokens>());

  Matched unknown("files:read", "rux_at_good");
  EXPECT_EQ(answer_of(without->call(*unknown.request)).body,
            R"({"error":{"code":"unauthenticated","message":"a valid session is required"}})");
  Matched refused("files:read", "rux_at_other");
  EXPECT_EQ(answer_of(with->call(*refused.request)).status, 403);
  EXPECT_EQ(inner->calls, 0);

  Matched good("files:read", "rux_at_good");
  EXPECT_EQ(answer_of(with->call(*good.request)).status, 200);
  ASSERT_TRUE(inner->app);
  EXPECT_EQ(inner->app->instance_id, "i");

  Matched session("files:read", "plain-session-token");
  EXPECT_EQ(answer_of(without->call(*session.request)).status, 200);
}

TEST(ViaSpaceLayer, ReadsTheHeaderIntoTheHandlersScope) {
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
  const auto layer = via_space_layer(inner);
  for (const auto& c : cases) {
    auto request = Request::make("GET", "/v1/x");
    for (const auto& [name, value] : c.headers) request->headers.add(name, value);
    EXPECT_EQ(answer_of(layer->call(*request)).status, 200);
    EXPECT_EQ(inner->via ? std::optional(inner->via->space_id) : std::nullopt, c.space);
    EXPECT_FALSE(current_via_space()) << "the scope ends with the handler";
  }
}

TEST(ScimErrorLayer, RewritesErrorsOfScimRoutesOnly) {
  struct Failing final : Service {
    Answer call(Request&) const override {
      Response r = Response::json(409, R"({"error":{"code":"uniqueness","message":"a group with this displayName already exists"}})");
      r.headers.set("etag", "W/\"1\"");
      return r;
    }
  };
  const auto layer = scim_error_layer(std::make_shared<Failing>());
  auto scim = Request::make("POST", "/scim/v2/organisations/o1/Groups");
  const Response r = answer_of(layer->call(*scim));
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.headers.find("content-type"), "application/scim+json");
  EXPECT_EQ(r.headers.find("etag"), "W/\"1\"");
  EXPECT_EQ(boost::json::parse(r.body), boost::json::parse(R"({"schemas":["urn:ietf:params:scim:api:messages:2.0:Error"],
      "scimType":"uniqueness","detail":"a group with this displayName already exists","status":"409"})"));

  auto other = Request::make("POST", "/v1/organisations/o1/users");
  EXPECT_EQ(answer_of(layer->call(*other)).headers.find("content-type"), "application/json");
}

}  // namespace
}  // namespace rux::http
