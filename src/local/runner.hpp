// The request runner: how a request of the desktop front end (or of a `rux serve` client
// holding the launch key) becomes a request of the Local owner, and how its answer
// streams back over a command channel.
//
// A request first meets the route guard: the sign-in routes under "/v1/auth/" (all but
// GET /v1/auth/info) and the public routes under "/v1/public/" are answered 404 here,
// because the owner is already signed in and those routes would hand out or replace
// sessions. The guard reads the raw path, percent escapes intact: the router matches the
// same raw text, so "/v1/%61uth/..." cannot reach a sign-in route past it.
// Then cookies are dropped, `authorization` becomes the owner's bearer (renewed once it
// is more than a day old) and `origin` the web view's own origin, and the router answers.
//
// On the bridge the answer goes out as a head message, raw chunks of at most 1 MiB and
// `end` or `error`. A cancelled request gets nothing more. The runner never holds a
// thread while a streamed body waits for its producer: it asks the stream to wake it.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "api/http/service.hpp"
#include "base/time.hpp"
#include "local/owner_session.hpp"

namespace rux::local {

class Channel;
struct LocalMode;
class RequestTable;
class TaskPool;

// Sessions older than this (in seconds) are replaced before a request uses them; one
// exactly a day old is still used.
inline constexpr std::int64_t kOwnerSessionMaxAgeSeconds = 86'400;
inline constexpr std::size_t kAnswerChunkBytes = std::size_t{1} << 20;

// Whether the route guard refuses `method` on `target` (path and optional query).
[[nodiscard]] bool bridge_blocks_path(std::string_view method, std::string_view target);

// The owner's bearer as requests use it: the cached one while it is at most a day old,
// else a freshly minted one. One mint at a time: requests that arrive meanwhile wait and
// use its result.
class OwnerBearer {
 public:
  struct Hooks {
    std::function<OwnerSession()> current;
    std::function<void(OwnerSession)> replace;
    // Blocking; the error is the cause, never shown to the caller.
    std::function<std::expected<OwnerSession, std::string>()> mint;
  };
  OwnerBearer(std::shared_ptr<const Clock> clock, Hooks hooks) : clock_(std::move(clock)), hooks_(std::move(hooks)) {}

  // Blocking while a mint runs. None when minting failed.
  [[nodiscard]] std::optional<std::string> bearer() const;

 private:
  std::shared_ptr<const Clock> clock_;
  Hooks hooks_;
  mutable std::mutex mint_mu_;
};

// What the runner needs of the running service.
struct RunnerTarget {
  std::shared_ptr<const http::Service> router;
  std::shared_ptr<const OwnerBearer> owner;
  std::string app_origin;
};

// The guard, the owner's session and the header rewriting as one service: it answers
// blocked routes and a failed mint itself and hands every other request to the router.
// `rux serve` puts it behind the launch key; the bridge runs every request through it.
class OwnerRequests final : public http::Service {
 public:
  explicit OwnerRequests(RunnerTarget target) : target_(std::move(target)) {}
  [[nodiscard]] http::Answer call(http::Request& request) const override;
  [[nodiscard]] std::optional<std::size_t> body_limit(std::string_view method, std::string_view path) const override {
    return target_.router->body_limit(method, path);
  }
  [[nodiscard]] bool streams_body(std::string_view method, std::string_view path) const override {
    return target_.router->streams_body(method, path);
  }

 private:
  RunnerTarget target_;
};

// The runner's service over a started Local organisation: its router, its owner's
// session (renewed with `mint_local_session`) and the desktop's own origin.
[[nodiscard]] std::shared_ptr<const http::Service> owner_requests(std::shared_ptr<LocalMode> mode);

// `rux serve`'s gate: a request whose `authorization` is exactly "Bearer " and the launch
// key (compared in constant time) goes to `owner`; every other request goes to `plain`,
// where the ordinary principal resolution answers it.
class LaunchKeyGate final : public http::Service {
 public:
  LaunchKeyGate(std::string key, std::shared_ptr<const http::Service> owner, std::shared_ptr<const http::Service> plain)
      : key_(std::move(key)), owner_(std::move(owner)), plain_(std::move(plain)) {}
  [[nodiscard]] http::Answer call(http::Request& request) const override;
  [[nodiscard]] std::optional<std::size_t> body_limit(std::string_view method, std::string_view path) const override {
    return plain_->body_limit(method, path);
  }
  [[nodiscard]] bool streams_body(std::string_view method, std::string_view path) const override {
    return plain_->streams_body(method, path);
  }

 private:
  std::string key_;
  std::shared_ptr<const http::Service> owner_;
  std::shared_ptr<const http::Service> plain_;
};

// A new launch key: 32 random bytes as 64 lower-case hex digits.
[[nodiscard]] std::string draw_launch_key();

// Runs one bridged request through `owner` and streams its answer on `channel`. Not
// blocking: the answer's work and the body's pumping run on `pool`. Whatever the
// outcome, the request's entry is removed from `requests` at the end. Nothing is sent
// once `cancel` is tripped.
void run_local_request(std::shared_ptr<const http::Service> owner, std::shared_ptr<http::Request> request,
                       std::shared_ptr<Channel> channel, std::stop_token cancel,
                       std::shared_ptr<RequestTable> requests, std::uint32_t id, std::shared_ptr<TaskPool> pool);

}  // namespace rux::local
