// The service's own layers, driven through the whole ApiRouter (every route of the API
// plus a few test routes) in both of its modes: inline (a state without timers, every
// answer ready when `call` returns) and as `rux serve` runs it, with the timers in the
// state, where the time limit defers every answer and the outer layers' rewrites wait
// on it as steps.
#include "api/http/layers/middleware.hpp"

#include <zlib.h>

#include <initializer_list>

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "api/http/route.hpp"
#include "api/http/router.hpp"
#include "base/timer_queue.hpp"
#include "core/app_state.hpp"

namespace rux::http {
namespace {

constexpr std::string_view kAppOrigin = "https://rux.test";

Response raw(std::uint16_t status, std::string_view type, std::string body) {
  Response r;
  r.status = status;
  if (!type.empty()) r.headers.set("content-type", type);
  r.body = std::move(body);
  return r;
}

// Answers that handlers or the frame may give, by name, for the error-mapping cases.
Response canned(std::string_view name) {
  if (name == "query") return raw(400, "text/plain; charset=utf-8", "  Failed to deserialize query string: x  \n");
  if (name == "secret") return raw(500, "text/plain", "database at /var/lib/x failed");
  if (name == "huge") return raw(413, "text/plain", std::string(5000, 'x'));
  if (name == "json") return raw(404, "application/json", R"({"error":{"code":"not_found","message":"file not found"}})");
  if (name == "charset") return raw(404, "text/plain; charset=utf-8", "no such thing");
  if (name == "download") {
    Response r = raw(500, "text/plain", "partial");
    r.headers.set("content-disposition", "attachment; filename=a.txt");
    return r;
  }
  if (name == "cookies") {
    Response r = raw(429, "text/plain", "slow down");
    r.headers.set("retry-after", "7");
    r.headers.add("set-cookie", "a=1");
    r.headers.add("set-cookie", "b=2");
    r.headers.set("content-length", "9");
    return r;
  }
  if (name == "teapot") return raw(418, "", "");
  if (name == "binary-type") return raw(400, "text/\x01plain", "odd");
  if (name == "html") return raw(400, "text/html", "<p>no</p>");
  if (name == "ok") return raw(200, "text/plain", "fine");
  if (name == "long") return raw(404, "text/plain", "no such thing here, nor anywhere else on this service");
  return raw(599, "", "");
}

void add_test_routes(RouteTable& routes) {
  routes.add({.method = "GET", .path = "/v1/test/answers/{name}", .operation_id = "testAnswer"},
             [](const AppState&, Request& r) -> Answer { return canned(*r.param("name")); });
  routes.add({.method = "POST", .path = "/v1/test/echo", .operation_id = "testEcho"},
             [](const AppState&, Request&) -> Answer { return Response::json(200, "{}"); });
  // Echoes what the handler sees of the organisation header, path and query.
  auto echo = [](const AppState&, Request& r) -> Answer {
    return Response::text(200, "text/plain", std::string(r.headers.find("rux-organisation").value_or("-")) + " " +
                                                  r.path + " " + r.query);
  };
  routes.add({.method = "GET", .path = "/v1/organisations/{organisation_id}/test-echo", .operation_id = "testOrganisationEcho"}, echo);
  routes.add({.method = "GET", .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/test-files/{file_id}",
              .operation_id = "testFile"},
             echo);
  routes.add({.method = "GET", .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/flows/{file_id}/runs",
              .operation_id = "testRuns"},
             echo);
  routes.add({.method = "GET", .path = "/v1/test/names/{name}", .operation_id = "testName"}, echo);
  // Routes that unsafe requests may reach from any origin.
  for (const std::string_view path : {"/v1/share/{token}", "/v1/webhooks/stripe", "/v1/integrations/fake/{rest}"})
    routes.add({.method = "POST", .path = path, .operation_id = "testExempt", .origin_exempt = true}, echo);
  // A SCIM route whose errors the frame gives in plain text.
  routes.add({.method = "GET", .path = "/scim/v2/test/{name}", .operation_id = "testScim", .key_scope = "scim"},
             [](const AppState&, Request& r) -> Answer { return canned(*r.param("name")); });
}

// The two ways the router runs: inline, or with every answer deferred by the time limit.
enum class Mode { Inline, Deferred };

class MiddlewareTest : public ::testing::TestWithParam<Mode> {
 protected:
  MiddlewareTest() {
    auto config = std::make_shared<ServiceConfig>();
    config->app_origin = std::string(kAppOrigin);
    auto state = std::make_shared<AppState>();
    state->config = std::move(config);
    if (GetParam() == Mode::Deferred) state->timers = timers_;
    RouteTable routes;
    register_all_routes(routes);
    add_test_routes(routes);
    router_ = std::make_shared<ApiRouter>(std::move(state), std::move(routes));
  }

  Response call(std::string method, std::string_view target,
                std::initializer_list<std::pair<std::string_view, std::string_view>> headers = {}) {
    auto request = Request::make(std::move(method), target);
    for (const auto& [name, value] : headers) request->headers.add(name, value);
    std::optional<Response> out;
    router_->call(*request).deliver([&](detail::Pending::Outcome o) { out = std::get<Response>(std::move(o)); });
    EXPECT_TRUE(out) << "the handler runs on the delivering thread, so the answer comes at once";
    return out ? std::move(*out) : Response{};
  }

  static boost::json::value error_of(const Response& r) { return boost::json::parse(r.body).at("error"); }

  std::shared_ptr<TimerQueue> timers_ = std::make_shared<TimerQueue>();
  std::shared_ptr<ApiRouter> router_;
};

INSTANTIATE_TEST_SUITE_P(Modes, MiddlewareTest, ::testing::Values(Mode::Inline, Mode::Deferred),
                         [](const auto& info) { return info.param == Mode::Inline ? "Inline" : "Deferred"; });

std::string gunzip(std::string_view data) {
  z_stream z{};
  inflateInit2(&z, 16 + MAX_WBITS);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  std::string out(64 * 1024, '\0');
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  out.resize(rc == Z_STREAM_END ? z.total_out : 0);
  inflateEnd(&z);
  return out;
}

TEST_P(MiddlewareTest, AnswersOfHandlersAreDeferredOnlyWithTimers) {
  auto request = Request::make("GET", "/healthz");
  Answer answer = router_->call(*request);
  EXPECT_EQ(answer.is_ready(), GetParam() == Mode::Inline);
  // An OPTIONS request is answered by CORS, outside the time limit, in both modes.
  auto preflight = Request::make("OPTIONS", "/healthz");
  EXPECT_TRUE(router_->call(*preflight).is_ready());
}

// The rewrites of an answer run innermost layer first, deferred or not: the error body
// is made before the SCIM form is taken from it, and before the body is compressed.
TEST_P(MiddlewareTest, RewritesRunInnermostFirst) {
  const Response scim = call("GET", "/scim/v2/test/charset");
  EXPECT_EQ(scim.status, 404);
  EXPECT_EQ(scim.headers.find("content-type"), "application/scim+json");
  EXPECT_EQ(boost::json::parse(scim.body),
            boost::json::parse(R"({"schemas":["urn:ietf:params:scim:api:messages:2.0:Error"],)"
                               R"("detail":"no such thing","status":"404"})"));

  const Response zipped = call("GET", "/v1/test/answers/long", {{"accept-encoding", "gzip"}});
  EXPECT_EQ(zipped.status, 404);
  EXPECT_EQ(zipped.headers.find("content-encoding"), "gzip");
  EXPECT_EQ(gunzip(zipped.body),
            R"({"error":{"code":"not_found","message":"no such thing here, nor anywhere else on this service"}})");
  EXPECT_TRUE(zipped.headers.contains("x-request-id"));

  // A legacy path's headers are added last, on the finished answer.
  const Response legacy = call("GET", "/v1/organisations/o1/workspaces/s1/test-files/f1", {{"accept-encoding", "gzip"}});
  EXPECT_EQ(legacy.headers.find("deprecation"), "@1795478400");
}

TEST_P(MiddlewareTest, MethodNotAllowedBecomesAnErrorBody) {
  const Response r = call("DELETE", "/healthz", {{"origin", kAppOrigin}});
  EXPECT_EQ(r.status, 405);
  EXPECT_EQ(r.headers.find("content-type"), "application/json");
  EXPECT_EQ(r.body, R"({"error":{"code":"method_not_allowed","message":"Method Not Allowed"}})");
  EXPECT_EQ(r.headers.find("allow"), "GET,HEAD");
  EXPECT_TRUE(r.headers.contains("x-request-id"));
}

TEST_P(MiddlewareTest, ErrorMappingByTable) {
  struct Case {
    const char* name;
    std::uint16_t status;
    const char* body;  // nullptr: the answer is left as it was
  };
  const Case cases[] = {
      {"query", 400, R"({"error":{"code":"bad_request","message":"Failed to deserialize query string: x"}})"},
      {"secret", 500, R"({"error":{"code":"internal","message":"Internal Server Error"}})"},
      {"huge", 413, R"({"error":{"code":"payload_too_large","message":"Payload Too Large"}})"},
      {"json", 404, nullptr},
      {"charset", 404, R"({"error":{"code":"not_found","message":"no such thing"}})"},
      {"download", 500, nullptr},
      {"cookies", 429, R"({"error":{"code":"bad_request","message":"slow down"}})"},
      {"teapot", 418, R"({"error":{"code":"bad_request","message":"I'm a teapot"}})"},
      {"binary-type", 400, R"({"error":{"code":"bad_request","message":"odd"}})"},
      {"html", 400, nullptr},
      {"ok", 200, nullptr},
      {"unknown", 599, R"({"error":{"code":"internal","message":"error"}})"},
  };
  for (const auto& c : cases) {
    const Response r = call("GET", std::string("/v1/test/answers/") + c.name);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.body, c.body ? std::string(c.body) : canned(c.name).body) << c.name;
  }
}

TEST_P(MiddlewareTest, RewrittenErrorKeepsItsHeadersButNotItsBodyHeaders) {
  const Response r = call("GET", "/v1/test/answers/cookies");
  EXPECT_EQ(r.headers.find("retry-after"), "7");
  EXPECT_EQ(r.headers.all("set-cookie"), (std::vector<std::string_view>{"a=1", "b=2"}));
  EXPECT_EQ(r.headers.find("content-type"), "application/json");
  EXPECT_FALSE(r.headers.contains("content-length"));
}

TEST_P(MiddlewareTest, PlainTextRefusalOfTheFrameComesBackAsJson) {
  // A path parameter that is not UTF-8 is refused by the router in plain text.
  const Response r = call("GET", "/v1/test/names/%FF");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.headers.find("content-type"), "application/json");
  EXPECT_EQ(error_of(r).at("code"), "bad_request");
  EXPECT_EQ(error_of(r).at("message"), "Invalid URL: a path parameter is not valid UTF-8");
}

TEST_P(MiddlewareTest, UnmatchedPathAnswersRouteNotFound) {
  const Response r = call("GET", "/v1/integrations/fake/anything/else");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, R"({"error":{"code":"not_found","message":"route not found"}})");
}

TEST_P(MiddlewareTest, EncodingGateByTable) {
  const std::pair<const char*, std::uint16_t> cases[] = {
      {"identity;q=0", 406},  {"br", 200},         {"*;q=0, gzip", 200}, {"gzip;q=0, *;q=0", 406},
      {"gzip;q=0", 200},      {"*;q=0", 406},      {"*;q=0, identity", 200},
      {"br, identity;q=0, *;q=0.5", 200},  // gzip through the wildcard
  };
  for (const auto& [accept, status] : cases) {
    const Response r = call("GET", "/healthz", {{"accept-encoding", accept}});
    EXPECT_EQ(r.status, status) << accept;
    if (status == 406) {
      EXPECT_EQ(r.body, R"({"error":{"code":"not_acceptable","message":"none of the accepted content encodings can be served"}})");
    }
  }
  EXPECT_EQ(call("GET", "/healthz").status, 200);
}

TEST_P(MiddlewareTest, OriginCheckByTable) {
  using H = std::initializer_list<std::pair<std::string_view, std::string_view>>;
  struct Case {
    const char* what;
    std::string method;
    std::string path;
    H headers;
    std::uint16_t status;
  };
  const Case cases[] = {
      {"safe method, no origin", "GET", "/healthz", H{{"cookie", "s=1"}}, 200},
      {"exempt share route, no origin", "POST", "/v1/share/abc", H{{"cookie", "s=1"}}, 200},
      {"exempt webhook route", "POST", "/v1/webhooks/stripe", H{{"cookie", "s=1"}}, 200},
      {"exempt platform route", "POST", "/v1/integrations/fake/x", H{{"cookie", "s=1"}}, 200},
      {"exempt route, foreign origin", "POST", "/v1/share/abc", H{{"cookie", "s=1"}, {"origin", "https://evil.test"}}, 200},
      {"no route: no exemption", "POST", "/v1/share/abc/more", H{{"cookie", "s=1"}}, 403},
      {"prefix without its slash", "POST", "/v1/sharex", H{{"cookie", "s=1"}}, 403},
      {"hooks without the slash", "POST", "/v1/hooks", H{}, 403},
      {"bearer, no cookie, no origin", "POST", "/v1/test/echo", H{{"authorization", "Bearer s3ss10n"}}, 200},
      {"bearer with a cookie needs an origin", "POST", "/v1/test/echo",
       H{{"authorization", "Bearer s3ss10n"}, {"cookie", "s=1"}}, 403},
      {"lower-case bearer is no bearer", "POST", "/v1/test/echo", H{{"authorization", "bearer s3ss10n"}}, 403},
      {"cookie, foreign origin", "POST", "/v1/test/echo", H{{"cookie", "s=1"}, {"origin", "https://evil.test"}}, 403},
      {"cookie, own origin", "POST", "/v1/test/echo", H{{"cookie", "s=1"}, {"origin", kAppOrigin}}, 200},
      {"cookie, web view origin", "POST", "/v1/test/echo", H{{"cookie", "s=1"}, {"origin", "rux://localhost"}}, 403},
      {"no cookie, web view origin", "POST", "/v1/test/echo", H{{"origin", "rux://localhost"}}, 200},
      {"no cookie, foreign origin", "POST", "/v1/test/echo", H{{"origin", "https://evil.test"}}, 403},
      {"unreadable origin", "POST", "/v1/test/echo", H{{"origin", "https://rux.test\x01"}}, 403},
      {"extension method is unsafe", "PURGE", "/v1/test/echo", H{}, 403},
  };
  for (const auto& c : cases) {
    const Response r = call(c.method, c.path, c.headers);
    EXPECT_EQ(r.status, c.status) << c.what;
    if (c.status == 403) {
      EXPECT_EQ(r.body, R"({"error":{"code":"invalid_origin","message":"the request origin is not allowed"}})") << c.what;
    }
  }
}

TEST_P(MiddlewareTest, OrganisationHeaderFollowsThePath) {
  EXPECT_EQ(call("GET", "/v1/organisations/o1/test-echo", {{"rux-organisation", "o2"}}).body,
            "o1 /v1/organisations/o1/test-echo ");
  // The segment as the path writes it.
  EXPECT_EQ(call("GET", "/v1/organisations/o%201/test-echo").body, "o%201 /v1/organisations/o%201/test-echo ");
  // A route without the parameter leaves the client's value as it came.
  EXPECT_EQ(call("GET", "/v1/test/names/n", {{"rux-organisation", "o2"}}).body, "o2 /v1/test/names/n ");
  // So does a path that matched no route.
  EXPECT_EQ(call("GET", "/v1/organisations/o1/nothing", {{"rux-organisation", "o2"}}).status, 404);
}

TEST_P(MiddlewareTest, LegacyPathIsServedAsItsSuccessor) {
  const Response r = call("GET", "/v1/organisations/o1/workspaces/s1/test-files/f1?x=1&y=2");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "o1 /v1/organisations/o1/spaces/s1/test-files/f1 x=1&y=2");
  EXPECT_EQ(r.headers.find("deprecation"), "@1795478400");
  EXPECT_EQ(r.headers.find("sunset"), "Mon, 31 May 2027 00:00:00 GMT");
  EXPECT_EQ(r.headers.find("link"), R"(<../../../spaces/s1/test-files/f1>; rel="successor-version")");
}

TEST_P(MiddlewareTest, LegacyPathErrorsCarryTheHeadersToo) {
  const Response r = call("DELETE", "/v1/organisations/o1/workspaces/s1/test-files/f1", {{"origin", "https://evil.test"}});
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.headers.find("deprecation"), "@1795478400");
  EXPECT_TRUE(r.headers.contains("link"));
}

TEST_P(MiddlewareTest, CurrentPathsAndUnfitLegacyPathsAreNotRewritten) {
  // A parameter that happens to read like a legacy word.
  const Response file = call("GET", "/v1/test/names/workspaces");
  EXPECT_EQ(file.body, "- /v1/test/names/workspaces ");
  EXPECT_FALSE(file.headers.contains("deprecation"));
  // A legacy word where no route has its current name: the router's 404, no headers.
  const Response none = call("GET", "/v1/workspaces/x");
  EXPECT_EQ(none.status, 404);
  EXPECT_FALSE(none.headers.contains("deprecation"));
}

TEST(RewriteLegacyPath, ByTable) {
  const RouteSegments templates = {
      {"", "v1", "organisations", "{organisation_id}", "spaces", "{space_id}", "files"},
      {"", "v1", "organisations", "{organisation_id}", "spaces", "{space_id}", "flows", "{file_id}", "runs"},
      {"", "v1", "organisations", "{organisation_id}", "space-graph"},
      {"", "v1", "files", "{name}"},
  };
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"/v1/organisations/o1/workspaces/s1/files", "/v1/organisations/o1/spaces/s1/files"},
      {"/v1/organisations/o1/workspaces/s1/workflows/f/runs", "/v1/organisations/o1/spaces/s1/flows/f/runs"},
      {"/v1/organisations/o1/workspace-graph", "/v1/organisations/o1/space-graph"},
      {"/v1/organisations/o1/spaces/s1/files", std::nullopt},         // current already
      {"/v1/files/workspaces", std::nullopt},                          // a parameter, not a legacy name
      {"/v1/organisations//workspaces/s1/files", std::nullopt},        // an empty parameter
      {"/v1/organisations/o1/workspaces/s1/files/f", std::nullopt},   // no template that long
      {"/v1/organisations/o1/workflows/s1/files", std::nullopt},      // legacy word in the wrong place
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(rewrite_legacy_path(templates, path), expected) << path;
}

TEST(RelativeSuccessor, ClimbsToTheFirstDifference) {
  EXPECT_EQ(relative_successor("/v1/organisations/o1/workspaces/s1/files", "/v1/organisations/o1/spaces/s1/files"),
            "../../spaces/s1/files");
  EXPECT_EQ(relative_successor("/v1/workspaces", "/v1/spaces"), "spaces");
  EXPECT_EQ(relative_successor("/v1/organisations/o1/workspace-graph", "/v1/organisations/o1/space-graph"),
            "space-graph");
}

TEST(RequestTimeLimit, ByTheRoutesClass) {
  ServiceConfig config;
  config.request_time_limit = std::chrono::milliseconds(60'000);
  config.image_upload_time_limit = std::chrono::milliseconds(105'000);
  using L = std::optional<std::chrono::milliseconds>;
  const std::pair<TimeLimit, L> cases[] = {
      {TimeLimit::None, std::nullopt},
      {TimeLimit::ImageUpload, L(105'000)},
      {TimeLimit::Standard, L(60'000)},
  };
  for (const auto& [limit, expected] : cases) {
    Route route;
    route.op.time_limit = limit;
    EXPECT_EQ(request_time_limit(&route, config), expected) << static_cast<int>(limit);
  }
  EXPECT_EQ(request_time_limit(nullptr, config), L(60'000)) << "a request that matched no route";
}

}  // namespace
}  // namespace rux::http
