// The frame through a real loopback listener: a router of the public routes plus a few
// test routes (one that throws, one that reads a JSON body, one that streams, one that
// answers later), driven by a plain HTTP client over keep-alive connections.
#include "api/http/listener.hpp"

#include <thread>

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "api/http/json_answer.hpp"
#include "base/record_codec_impl.hpp"
#include "api/http/json_body.hpp"
#include "api/http/error_body.hpp"
#include "api/http/router.hpp"
#include "api/http/testing/http_client.hpp"
#include "core/app_state.hpp"

namespace rux::http {
namespace {

using testing::HttpClient;

// A body with one optional field, and one with a required field.
struct ConnectBody {
  std::optional<std::string> return_to;
};
struct NameBody {
  std::string workspace_id;
};
constexpr auto describe(codec::Tag<ConnectBody>) {
  return codec::record("ConnectBody", codec::field("return_to", &ConnectBody::return_to));
}
constexpr auto describe(codec::Tag<NameBody>) {
  return codec::record("NameBody", codec::field("workspace_id", &NameBody::workspace_id));
}

}  // namespace
}  // namespace rux::http

RUX_RECORD_CODEC(rux::http::ConnectBody)
RUX_RECORD_CODEC(rux::http::NameBody)

namespace rux::http {
namespace {

RouteTable test_routes() {
  RouteTable routes;
  register_all_routes(routes);
  routes.add({.method = "GET", .path = "/test/panic"},
             [](const AppState&, Request&) -> Answer { throw std::runtime_error("secret detail"); });
  routes.add({.method = "POST", .path = "/test/json"}, [](const AppState&, Request& request) -> Answer {
    auto value = read_json_value(request);
    if (!value) return ErrorBody::to_json(value.error());
    return json_answer(200, boost::json::object{{"kind", value->is_object() ? "object" : "other"}});
  });
  routes.add({.method = "POST", .path = "/test/connect"}, [](const AppState&, Request& request) -> Answer {
    auto body = read_json_body<ConnectBody>(request);
    if (!body) return ErrorBody::to_json(body.error());
    return json_answer(200, boost::json::object{{"return_to", body->return_to ? *body->return_to : "-"}});
  });
  routes.add({.method = "POST", .path = "/test/name"}, [](const AppState&, Request& request) -> Answer {
    auto body = read_json_body<NameBody>(request);
    if (!body) return ErrorBody::to_json(body.error());
    return json_answer(200, boost::json::object{{"workspace_id", body->workspace_id}});
  });
  routes.add({.method = "GET", .path = "/test/stream"}, [](const AppState&, Request&) -> Answer {
    Response r;
    r.headers.set("content-type", "text/event-stream");
    r.stream = std::make_shared<BodyStream>(2);
    std::thread([s = r.stream] {
      for (int i = 0; i < 5; ++i) s->push("data: " + std::to_string(i) + "\n\n");
      s->finish();
    }).detach();
    return r;
  });
  routes.add({.method = "GET", .path = "/test/later"}, [](const AppState&, Request&) -> Answer {
    auto [answer, completer] = Answer::deferred();
    std::thread([completer] { completer.complete(Response::json(200, R"({"later":true})")); }).detach();
    return std::move(answer);
  });
  routes.add({.method = "GET", .path = "/test/big"},
             [](const AppState&, Request&) -> Answer { return Response::text(200, "text/plain", std::string(4096, 'a')); });
  return routes;
}

class ListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    router_ = std::make_shared<ApiRouter>(std::make_shared<AppState>(), test_routes());
    network_ = std::make_shared<NetworkThreads>(4);
    auto l = Listener::start(router_, *network_, ListenerOptions{});
    ASSERT_TRUE(l.has_value()) << l.error().message;
    listener_ = std::move(*l);
  }
  void TearDown() override {
    listener_->stop();
    network_->stop();
    listener_.reset();
  }

  std::shared_ptr<ApiRouter> router_;
  std::shared_ptr<NetworkThreads> network_;
  std::unique_ptr<Listener> listener_;
};

TEST_F(ListenerTest, PublicRoutesNotFoundAndRequestIds) {
  HttpClient client(listener_->port());
  auto health = client.send("GET", "/healthz");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body, R"({"status":"ok"})");
  EXPECT_EQ(health.header("x-request-id").size(), 36u);

  auto missing = client.send("GET", "/v1/nope");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, R"({"error":{"code":"not_found","message":"route not found"}})");
  EXPECT_FALSE(missing.header("x-request-id").empty());
  EXPECT_NE(missing.header("x-request-id"), health.header("x-request-id"));

  auto kept = client.send("GET", "/healthz", {{"x-request-id", "abc-123"}});
  EXPECT_EQ(kept.header("x-request-id"), "abc-123");

  auto ready = client.send("GET", "/readyz");
  EXPECT_EQ(ready.status, 200);
  EXPECT_EQ(ready.body, R"({"events":"disabled","status":"ok","store":"ok"})");
  EXPECT_EQ(ready.header("cache-control"), "no-store");

  auto info = client.send("GET", "/v1/auth/info");
  const auto v = boost::json::parse(info.body);
  EXPECT_EQ(v.at("mode"), "local");
  EXPECT_EQ(v.at("signup_enabled"), false);
  EXPECT_EQ(v.at("capabilities").at("passkeys"), false);
}

TEST_F(ListenerTest, AThrowingHandlerAnswers500AndTheListenerKeepsServing) {
  HttpClient client(listener_->port());
  auto r = client.send("GET", "/test/panic", {{"origin", "rux://localhost"}});
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, R"({"error":{"code":"internal","message":"an internal error occurred"}})");
  EXPECT_FALSE(r.header("x-request-id").empty());
  EXPECT_TRUE(r.header("access-control-allow-origin").empty());  // panic catching sits outside CORS
  EXPECT_EQ(client.send("GET", "/healthz").status, 200);
  HttpClient other(listener_->port());
  EXPECT_EQ(other.send("GET", "/healthz").status, 200);
}

TEST_F(ListenerTest, JsonBodyRefusals) {
  HttpClient client(listener_->port());
  // The origin the desktop bridge sends: unsafe methods need it.
  const std::vector<std::pair<std::string, std::string>> json = {{"content-type", "application/json"},
                                                                 {"origin", "rux://localhost"}};
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int status;
    std::string message_start;
  };
  std::string deep(100'000, '[');
  deep += std::string(100'000, ']');
  const Case cases[] = {
      {{{"content-type", "text/plain"}, {"origin", "rux://localhost"}}, "{}", 415, "Expected request with `Content-Type: application/json`"},
      {{{"origin", "rux://localhost"}}, "{}", 415, "Expected request with `Content-Type: application/json`"},
      {json, std::string((2u << 20) + 1, ' '), 413, "Failed to buffer the request body: length limit exceeded"},
      {json, "{nope", 400, "Failed to parse the request body as JSON: "},
      {json, deep, 400, "Failed to parse the request body as JSON: "},
  };
  for (const auto& c : cases) {
    // A body refused before it is read closes its connection: each case has its own.
    HttpClient fresh(listener_->port());
    auto r = fresh.send("POST", "/test/json", c.headers, c.body);
    ASSERT_EQ(r.status, c.status) << r.body;
    const auto error = boost::json::parse(r.body).at("error");
    EXPECT_EQ(error.at("code"), "invalid_body");
    EXPECT_TRUE(std::string(error.at("message").as_string()).starts_with(c.message_start)) << r.body;
  }
  // A body of exactly the limit is read; so is a chunked one.
  std::string at_limit = "{}" + std::string((2u << 20) - 2, ' ');
  EXPECT_EQ(client.send("POST", "/test/json", json, at_limit).status, 200);
  EXPECT_EQ(client.send("POST", "/test/json", {{"content-type", "application/json; charset=utf-8"}, {"origin", "rux://localhost"}},
                        R"({"a":1})", true)
                .body,
            R"({"kind":"object"})");
}

TEST_F(ListenerTest, TypedBodies) {
  HttpClient client(listener_->port());
  // The origin the desktop bridge sends: unsafe methods need it.
  const std::vector<std::pair<std::string, std::string>> json = {{"content-type", "application/json"},
                                                                 {"origin", "rux://localhost"}};
  struct Case {
    const char* path;
    std::string body;
    int status;
    const char* answer;
  };
  const Case cases[] = {
      {"/test/connect", R"({"return_to":"/x","other":1})", 200, R"({"return_to":"/x"})"},
      {"/test/connect", "{}", 200, R"({"return_to":"-"})"},
      {"/test/connect", R"(["/y"])", 200, R"({"return_to":"/y"})"},
      {"/test/connect", R"("text")", 422,
       R"({"error":{"code":"invalid_body","message":"Failed to deserialize the JSON body into the target type: invalid type: string \"text\", expected struct ConnectBody"}})"},
      {"/test/name", "{}", 422,
       R"({"error":{"code":"invalid_body","message":"Failed to deserialize the JSON body into the target type: missing field `workspace_id`"}})"},
      {"/test/name", R"({"space_id":"a"})", 200, R"({"workspace_id":"a"})"},
      {"/test/name", R"({"space_id":"a","workspace_id":"b"})", 200, R"({"workspace_id":"a"})"},
  };
  for (const auto& c : cases) {
    auto r = client.send("POST", c.path, json, c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.body, c.answer) << c.body;
  }
}

TEST_F(ListenerTest, StreamedDeferredAndCompressedAnswers) {
  HttpClient client(listener_->port());
  auto stream = client.send("GET", "/test/stream", {{"accept-encoding", "gzip"}});
  EXPECT_EQ(stream.status, 200);
  EXPECT_EQ(stream.header("transfer-encoding"), "chunked");
  EXPECT_TRUE(stream.header("content-encoding").empty());
  EXPECT_EQ(stream.body, "data: 0\n\ndata: 1\n\ndata: 2\n\ndata: 3\n\ndata: 4\n\n");

  auto later = client.send("GET", "/test/later");
  EXPECT_EQ(later.body, R"({"later":true})");
  EXPECT_FALSE(later.header("x-request-id").empty());

  auto big = client.send("GET", "/test/big", {{"accept-encoding", "gzip"}});
  EXPECT_EQ(big.header("content-encoding"), "gzip");
  EXPECT_LT(big.body.size(), 4096u);
  auto small = client.send("GET", "/healthz", {{"accept-encoding", "gzip"}});  // 15 bytes: left alone
  EXPECT_TRUE(small.header("content-encoding").empty());

}

TEST(Listener, RefusesAddressesThatAreNotLoopback) {
  auto network = std::make_shared<NetworkThreads>(1);
  auto router = build_router(std::make_shared<AppState>());
  for (const char* address : {"0.0.0.0", "192.168.1.10", "::"}) {
    auto l = Listener::start(router, *network, ListenerOptions{.address = address});
    EXPECT_FALSE(l.has_value()) << address;
  }
  EXPECT_TRUE(is_loopback_address("127.0.0.2"));
  EXPECT_TRUE(is_loopback_address("::1"));
}

}  // namespace
}  // namespace rux::http
