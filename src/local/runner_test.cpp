#include "local/runner.hpp"

#include <future>
#include <thread>
#include <vector>

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "api/http/router.hpp"
#include "core/app_state.hpp"

namespace rux::local {
namespace {

TEST(RouteGuard, RefusesTheSignInAndPublicRoutesByTheirRawPath) {
  struct Case {
    std::string_view method, target;
    bool blocked;
  };
  const Case cases[] = {
      {"GET", "/v1/auth/info", false},
      {"GET", "/v1/auth/info?x=1", false},
      {"POST", "/v1/auth/info", true},
      {"get", "/v1/auth/info", true},
      {"GET", "/v1/auth/info/x", true},
      {"GET", "/v1/auth/", true},
      {"POST", "/v1/auth/password/login", true},
      {"GET", "/v1/public/x", true},
      {"GET", "/v1/public/", true},
      {"GET", "/v1/auth", false},
      {"GET", "/v1/public", false},
      {"GET", "/v1/authx", false},
      {"GET", "/v1/me?next=/v1/auth/x", false},
      // Escapes are not decoded here, and the router matches the same raw text, so
      // these meet no sign-in route either (see below).
      {"POST", "/v1/%61uth/info", false},
      {"GET", "/v1/Auth/x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(bridge_blocks_path(c.method, c.target), c.blocked) << c.method << " " << c.target;
}

// Records what reaches it.
class Seen final : public http::Service {
 public:
  http::Answer call(http::Request& request) const override {
    ++calls;
    headers = request.headers;
    return http::Response::text(200, "text/plain", "ok");
  }
  mutable int calls = 0;
  mutable http::Headers headers;
};

struct Owner {
  Owner() {
    bearer = std::make_shared<OwnerBearer>(
        clock, OwnerBearer::Hooks{.current =
                                      [this] {
                                        std::lock_guard lock(mu);
                                        return session;
                                      },
                                  .replace =
                                      [this](OwnerSession s) {
                                        std::lock_guard lock(mu);
                                        session = std::move(s);
                                      },
                                  .mint = [this]() -> std::expected<OwnerSession, std::string> {
                                    std::lock_guard lock(mu);
                                    ++mints;
                                    if (mint_fails) return std::unexpected(std::string("the store is locked"));
                                    return OwnerSession{"Bearer minted-" + std::to_string(mints), clock->now()};
                                  }});
  }
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Timestamp{1'700'000'000, 0});
  std::mutex mu;
  OwnerSession session{"Bearer first", Timestamp{1'700'000'000, 0}};
  int mints = 0;
  bool mint_fails = false;
  std::shared_ptr<OwnerBearer> bearer;
};

TEST(OwnerBearer, ASessionIsRenewedOnlyWhenMoreThanADayOld) {
  Owner owner;
  owner.clock->advance_nanos(86'400'000'000'000);  // exactly a day
  EXPECT_EQ(owner.bearer->bearer(), "Bearer first");
  EXPECT_EQ(owner.mints, 0);
  owner.clock->advance_nanos(1);
  EXPECT_EQ(owner.bearer->bearer(), "Bearer minted-1");
  EXPECT_EQ(owner.bearer->bearer(), "Bearer minted-1");
  EXPECT_EQ(owner.mints, 1);
}

TEST(OwnerBearer, ConcurrentRequestsMintOnce) {
  Owner owner;
  owner.clock->advance_nanos(90'000'000'000'000);
  std::vector<std::thread> threads;
  std::vector<std::optional<std::string>> seen(8);
  for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = owner.bearer->bearer(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(owner.mints, 1);
  for (const auto& s : seen) EXPECT_EQ(s, "Bearer minted-1");
}

TEST(OwnerRequests, AFailedMintIsAnsweredInternalAndTriedAgainNextTime) {
  Owner owner;
  owner.mint_fails = true;
  owner.clock->advance_nanos(90'000'000'000'000);
  auto seen = std::make_shared<Seen>();
  OwnerRequests service(RunnerTarget{seen, owner.bearer, "rux://localhost"});
  auto request = http::Request::make("GET", "/v1/me");
  auto answer = service.call(*request);
  ASSERT_TRUE(answer.is_ready());
  EXPECT_EQ(answer.response().status, 500);
  EXPECT_EQ(answer.response().body, R"({"error":{"code":"internal","message":"an internal error occurred"}})");
  EXPECT_EQ(seen->calls, 0);
  EXPECT_EQ(owner.session.bearer, "Bearer first") << "the old session stays cached";
  owner.mint_fails = false;
  auto again = http::Request::make("GET", "/v1/me");
  EXPECT_EQ(service.call(*again).response().status, 200);
  EXPECT_EQ(seen->headers.all("authorization"), std::vector<std::string_view>{"Bearer minted-2"});
}

TEST(OwnerRequests, GuardedRoutesNeverReachTheRouterAndEscapesMatchNoSignInRoute) {
  Owner owner;
  auto router = http::build_router(std::make_shared<AppState>());
  OwnerRequests service(RunnerTarget{router, owner.bearer, "rux://localhost"});
  const auto status_of = [&](std::string_view method, std::string_view target) {
    auto request = http::Request::make(std::string(method), target);
    auto answer = service.call(*request);
    std::promise<std::uint16_t> status;
    std::move(answer).deliver([&](http::detail::Pending::Outcome o) {
      status.set_value(std::get<http::Response>(o).status);
    });
    return status.get_future().get();
  };
  // The oracle: the route exists, so the router answers it with something else than 404.
  EXPECT_NE(status_of("GET", "/v1/auth/info"), 404);
  auto request = http::Request::make("POST", "/v1/auth/info");
  auto blocked = service.call(*request);
  ASSERT_TRUE(blocked.is_ready()) << "answered by the guard, not the middleware";
  EXPECT_EQ(blocked.response().status, 404);
  EXPECT_EQ(boost::json::parse(blocked.response().body).at("error").at("code"), "not_found");
  EXPECT_EQ(boost::json::parse(blocked.response().body).at("error").at("message"), "route not found");
  EXPECT_EQ(status_of("GET", "/v1/%61uth/info"), 404);
  EXPECT_EQ(status_of("GET", "/v1/public/x"), 404);
}

TEST(LaunchKeyGate, OnlyTheExactKeyActsAsTheOwner) {
  auto owner = std::make_shared<Seen>();
  auto plain = std::make_shared<Seen>();
  const std::string key(64, 'k');
  LaunchKeyGate gate(key, owner, plain);
  struct Case {
    std::vector<std::string> authorization;
    bool as_owner;
  };
  const Case cases[] = {
      {{"Bearer " + key}, true},
      {{}, false},
      {{"Bearer " + key.substr(1)}, false},
      {{"Bearer " + key + "k"}, false},
      {{"Bearer  " + key}, false},
      {{key}, false},
      {{"Bearer " + key, "Bearer " + key}, false},
      {{"Bearer some-session-token"}, false},
  };
  for (const auto& c : cases) {
    const int before = owner->calls;
    auto request = http::Request::make("GET", "/v1/me");
    for (const auto& value : c.authorization) request->headers.add("authorization", value);
    (void)gate.call(*request);
    EXPECT_EQ(owner->calls - before, c.as_owner ? 1 : 0) << (c.authorization.empty() ? "" : c.authorization[0]);
  }
  EXPECT_EQ(draw_launch_key().size(), 64u);
  EXPECT_NE(draw_launch_key(), draw_launch_key());
}

}  // namespace
}  // namespace rux::local
