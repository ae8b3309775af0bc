#include "local/runner.hpp"

#include <array>
#include <span>

#include "api/http/error_body.hpp"
#include "api/http/router.hpp"
#include "base/app_error.hpp"
#include "base/crypto.hpp"
#include "base/json_writer.hpp"
#include "base/random.hpp"
#include "core/app_state.hpp"
#include "local/local_mode.hpp"
#include "local/bridge.hpp"
#include "local/commands.hpp"
#include "local/task_pool.hpp"

namespace rux::local {

bool bridge_blocks_path(std::string_view method, std::string_view target) {
  std::string_view path = target.substr(0, target.find('?'));
  if (path.empty()) path = "/";
  if (path.starts_with("/v1/auth/")) return !(path == "/v1/auth/info" && method == "GET");
  return path.starts_with("/v1/public/");
}

std::optional<std::string> OwnerBearer::bearer() const {
  // Held across the mint, so concurrent requests never mint twice: the ones that waited
  // find the fresh session.
  std::lock_guard lock(mint_mu_);
  OwnerSession current = hooks_.current();
  const std::int64_t age_ns = clock_->now().unix_nanos() - current.minted_at.unix_nanos();
  if (age_ns > kOwnerSessionMaxAgeSeconds * 1'000'000'000) {
    auto minted = hooks_.mint();
    if (!minted) return std::nullopt;  // the old session stays; the next request tries again
    hooks_.replace(*minted);
    current = std::move(*minted);
  }
  return std::move(current.bearer);
}

http::Answer OwnerRequests::call(http::Request& request) const {
  const std::string target = request.query.empty() ? request.path : request.path + "?" + request.query;
  if (bridge_blocks_path(request.method, target)) return http::route_not_found();
  auto bearer = target_.owner->bearer();
  if (!bearer) return http::ErrorBody::to_json(AppError::internal());
  request.headers.remove("cookie");
  request.headers.set("authorization", *bearer);
  request.headers.set("origin", target_.app_origin);
  return target_.router->call(request);
}

std::shared_ptr<const http::Service> owner_requests(std::shared_ptr<LocalMode> mode) {
  auto bearer = std::make_shared<OwnerBearer>(
      mode->state->clock,
      OwnerBearer::Hooks{.current = [mode] { return mode->owner_session(); },
                         .replace = [mode](OwnerSession s) { mode->set_owner_session(std::move(s)); },
                         .mint = [mode] { return mint_local_session(*mode->state, mode->local.owner); }});
  return std::make_shared<OwnerRequests>(RunnerTarget{mode->router, std::move(bearer), mode->state->config->app_origin});
}

http::Answer LaunchKeyGate::call(http::Request& request) const {
  const auto values = request.headers.all("authorization");
  if (values.size() == 1 && values[0].starts_with("Bearer ") &&
      constant_time_equal(values[0].substr(7), key_)) {
    return owner_->call(request);
  }
  return plain_->call(request);
}

std::string draw_launch_key() {
  std::array<std::uint8_t, 32> bytes{};
  SystemRandom::shared()->fill(bytes);
  return hex_lower(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

namespace {

bool is_header_value(std::string_view v) {
  return std::all_of(v.begin(), v.end(), [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

std::string head_message(const http::Response& response) {
  std::string json = R"({"event":"head","status":)";
  json += std::to_string(response.status);
  json += R"(,"headers":[)";
  bool first = true;
  for (const auto& h : response.headers.entries()) {
    if (!is_header_value(h.value)) continue;
    if (!first) json += ',';
    first = false;
    json += '[';
    append_json_string(json, h.name);
    json += ',';
    append_json_string(json, h.value);
    json += ']';
  }
  json += "]}";
  return json;
}

std::string error_message(std::string_view text) {
  std::string json = R"({"event":"error","message":)";
  append_json_string(json, text);
  json += '}';
  return json;
}

constexpr std::string_view kSendFailed = "the answer channel is closed";

// One answer on its way to the channel. Every step runs under `mu_`, so the wake of the
// stream and the wake of a cancel never pump at the same time.
class Pump : public std::enable_shared_from_this<Pump> {
 public:
  Pump(std::shared_ptr<Channel> channel, std::stop_token cancel, std::shared_ptr<RequestTable> requests,
       std::uint32_t id, std::shared_ptr<TaskPool> pool)
      : channel_(std::move(channel)), cancel_(std::move(cancel)), requests_(std::move(requests)), id_(id),
        pool_(std::move(pool)) {}

  void answered(http::detail::Pending::Outcome outcome) {
    std::unique_lock lock(mu_);
    if (cancel_.stop_requested()) return finish(lock);
    auto* response = std::get_if<http::Response>(&outcome);
    // The panic layer turns failures into answers; an outcome that is still a failure
    // is answered as the panic layer would.
    http::Response fallback;
    if (!response) {
      fallback = http::ErrorBody::to_json(AppError::internal());
      response = &fallback;
    }
    if (!channel_->send_json(head_message(*response))) return fail(lock, kSendFailed);
    if (!response->stream) {
      if (!send_pieces(response->body)) return fail(lock, kSendFailed);
      if (cancel_.stop_requested()) return finish(lock);
      if (!channel_->send_json(R"({"event":"end"})")) return fail(lock, kSendFailed);
      return finish(lock);
    }
    stream_ = response->stream;
    // A cancel wakes the pump even while the stream has nothing to give.
    on_cancel_.emplace(cancel_, [weak = weak_from_this()] {
      if (auto pump = weak.lock()) pump->schedule();
    });
    lock.unlock();
    pump();
  }

 private:
  void schedule() {
    pool_->spawn([self = shared_from_this()] { self->pump(); });
  }

  void pump() {
    std::unique_lock lock(mu_);
    while (!done_) {
      if (cancel_.stop_requested()) {
        stream_->cancel();
        return finish(lock);
      }
      auto pulled = stream_->pull();
      switch (pulled.state) {
        case http::BodyStream::State::Chunk:
          if (!send_pieces(pulled.chunk)) {
            stream_->cancel();
            return fail(lock, kSendFailed);
          }
          break;
        case http::BodyStream::State::Finished:
          if (!channel_->send_json(R"({"event":"end"})")) return fail(lock, kSendFailed);
          return finish(lock);
        case http::BodyStream::State::Failed:
          return fail(lock, pulled.chunk);
        case http::BodyStream::State::Empty:
          // The wake only schedules the next pull: it runs on the producer's thread. It
          // holds the pump while the stream waits; a cancel of the stream lets it go.
          stream_->on_ready([self = shared_from_this()] { self->schedule(); });
          return;
      }
    }
  }

  bool send_pieces(std::string_view data) {
    while (!data.empty()) {
      if (cancel_.stop_requested()) return true;  // the caller sees the cancel next
      const auto piece = data.substr(0, kAnswerChunkBytes);
      if (!channel_->send_bytes(std::string(piece))) return false;
      data.remove_prefix(piece.size());
    }
    return true;
  }

  void fail(std::unique_lock<std::mutex>& lock, std::string_view text) {
    if (!cancel_.stop_requested()) (void)channel_->send_json(error_message(text));
    finish(lock);
  }

  void finish(std::unique_lock<std::mutex>& lock) {
    if (done_) return;
    done_ = true;
    lock.unlock();
    requests_->remove(id_);
  }

  std::mutex mu_;
  std::shared_ptr<Channel> channel_;
  std::stop_token cancel_;
  std::shared_ptr<RequestTable> requests_;
  std::uint32_t id_;
  std::shared_ptr<TaskPool> pool_;
  std::shared_ptr<http::BodyStream> stream_;
  std::optional<std::stop_callback<std::function<void()>>> on_cancel_;
  bool done_ = false;
};

}  // namespace

void run_local_request(std::shared_ptr<const http::Service> owner, std::shared_ptr<http::Request> request,
                       std::shared_ptr<Channel> channel, std::stop_token cancel,
                       std::shared_ptr<RequestTable> requests, std::uint32_t id, std::shared_ptr<TaskPool> pool) {
  auto pump = std::make_shared<Pump>(std::move(channel), cancel, std::move(requests), id, pool);
  pool->spawn([owner = std::move(owner), request = std::move(request), pump]() mutable {
    // The request lives until its answer has met the pump: a deferred answer may still
    // read it.
    auto answer = owner->call(*request);
    std::move(answer).deliver([pump, request](http::detail::Pending::Outcome outcome) {
      pump->answered(std::move(outcome));
    });
  });
}

}  // namespace rux::local
