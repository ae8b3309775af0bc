#include "api/http/route.hpp"

#include <gtest/gtest.h>

namespace rux::http {
namespace {

Handler none() {
  return [](const AppState&, Request&) -> Answer { return Response{}; };
}

RouteTable table() {
  RouteTable t;
  for (auto [method, path] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
           {"GET", "/v1/b"},
           {"GET", "/v1/a"},
           {"POST", "/v1/a"},
           {"GET", "/v1/organisations/{organisation_id}"},
           {"GET", "/v1/organisations/{organisation_id}/users"},
           {"GET", "/v1/organisations/mine/users"},
           {"GET", "/v1/files/{file_id}/content"},
       }) {
    t.add({.method = method, .path = path}, none());
  }
  return t;
}

TEST(RouteTable, MatchesLiteralsOnTheRawPathAndDecodesOnlyParameters) {
  const RouteTable t = table();
  struct Case {
    const char* method;
    const char* path;
    RouteTable::Match::Kind kind;
    const char* template_or_allowed;
    const char* param;  // the first parameter's decoded value
  };
  using K = RouteTable::Match::Kind;
  const Case cases[] = {
      {"GET", "/v1/a", K::Found, "/v1/a", nullptr},
      {"HEAD", "/v1/a", K::Found, "/v1/a", nullptr},
      {"DELETE", "/v1/a", K::MethodNotAllowed, "GET,HEAD,POST", nullptr},
      {"GET", "/v1/%61", K::NotFound, nullptr, nullptr},  // literals compare undecoded
      {"GET", "/v1/a/", K::NotFound, nullptr, nullptr},
      {"GET", "/v1/organisations/o%201", K::Found, "/v1/organisations/{organisation_id}", "o 1"},
      {"GET", "/v1/organisations/mine/users", K::Found, "/v1/organisations/mine/users", nullptr},
      {"GET", "/v1/organisations/o1/users", K::Found, "/v1/organisations/{organisation_id}/users", "o1"},
      {"GET", "/v1/organisations/", K::NotFound, nullptr, nullptr},  // an empty parameter matches nothing
      {"GET", "/v1/organisations/%ff", K::BadParameter, nullptr, nullptr},
      {"GET", "/v1/files/a%2Fb/content", K::Found, "/v1/files/{file_id}/content", "a/b"},
      {"GET", "/v1/files/100%/content", K::Found, "/v1/files/{file_id}/content", "100%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    const auto m = t.match(c.method, c.path);
    ASSERT_EQ(m.kind, c.kind);
    if (c.kind == K::Found) {
      EXPECT_EQ(m.route->op.path, c.template_or_allowed);
      if (c.param) {
        ASSERT_FALSE(m.params.empty());
        EXPECT_EQ(m.params[0].value, c.param);
      }
    }
    if (c.kind == K::MethodNotAllowed) {
      EXPECT_EQ(m.allowed, c.template_or_allowed);
    }
  }
}

TEST(RouteTable, DocumentedPathsAreDistinctAndInByteOrder) {
  const auto paths = table().documented_paths();
  const std::vector<std::string> expected = {
      "/v1/a", "/v1/b", "/v1/files/{file_id}/content", "/v1/organisations/mine/users",
      "/v1/organisations/{organisation_id}", "/v1/organisations/{organisation_id}/users"};
  EXPECT_EQ(paths, expected);
  EXPECT_EQ(split_path("/v1/organisations/{organisation_id}/users"),
            (std::vector<std::string_view>{"", "v1", "organisations", "{organisation_id}", "users"}));
  EXPECT_TRUE(Route::is_parameter_segment("{x}"));
  EXPECT_FALSE(Route::is_parameter_segment("{x"));
  EXPECT_FALSE(Route::is_parameter_segment(""));
}

TEST(RouteTable, KeepsItsOwnCopyOfTextsBuiltAtRegistration) {
  RouteTable t;
  {
    const std::string base = "/v1/organisations/{organisation_id}/queue";
    t.add({.method = std::string("PUT"), .path = base + "/order", .operation_id = std::string("reorderQueue"),
           .tag = std::string("agent"), .key_scope = std::string("conversations:write")},
          none());
  }
  const auto m = t.match("PUT", "/v1/organisations/o1/queue/order");
  ASSERT_EQ(m.kind, RouteTable::Match::Kind::Found);
  EXPECT_EQ(m.route->op.path, "/v1/organisations/{organisation_id}/queue/order");
  EXPECT_EQ(m.route->op.operation_id, "reorderQueue");
  EXPECT_EQ(t.documented_paths(), (std::vector<std::string>{"/v1/organisations/{organisation_id}/queue/order"}));
}

TEST(RouteTableDeathTest, AnUnknownKeyScopeStopsTheProgram) {
  RouteTable t;
  t.add({.method = "GET", .path = "/v1/ok", .key_scope = "files:read"}, none());
  t.add({.method = "GET", .path = "/v1/closed"}, none());  // no key scope: people only
  EXPECT_DEATH(t.add({.method = "GET", .path = "/v1/typo", .key_scope = "files:reed"}, none()),
               "unknown key scope files:reed");
}

TEST(RouteTableDeathTest, AnAppTokenRuleWithoutItsParametersStopsTheProgram) {
  constexpr std::string_view kInstance = "/v1/organisations/{organisation_id}/spaces/{space_id}/apps/{app_id}/instances/{instance_id}";
  RouteTable t;
  t.add({.method = "GET", .path = kInstance, .app_token = AppRoute{AppRoute::Kind::Instance, false}}, none());
  const std::pair<std::string_view, AppRoute::Kind> faults[] = {
      {"/v1/organisations/{organisation_id}/files/{file_id}", AppRoute::Kind::Files},  // no {space_id}
      {"/v1/organisations/{organisation_id}/spaces/{space_id}/apps/{app_id}", AppRoute::Kind::Instance},
      {"/v1/organisations/{organisation_id}/spaces/{space_id}/conversations/{id}", AppRoute::Kind::Conversation},
      {"/v1/organisations/{organisation_id}/spaces/{space_id}/collections/{collection}", AppRoute::Kind::Collection},
  };
  for (const auto& [path, kind] : faults)
    EXPECT_DEATH(t.add({.method = "POST", .path = path, .app_token = AppRoute{kind, true}}, none()),
                 "app-token route without") << path;
}

}  // namespace
}  // namespace rux::http
