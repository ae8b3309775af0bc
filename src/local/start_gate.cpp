#include "local/start_gate.hpp"

#include "api/http/error_body.hpp"
#include "api/http/router.hpp"
#include "base/app_error.hpp"
#include "local/local_mode.hpp"

namespace rux::local {

std::shared_ptr<LocalMode> StartGate::started() const {
  std::lock_guard lock(mode_mu_);
  return mode_;
}

std::expected<std::shared_ptr<LocalMode>, std::string> StartGate::ensure_started() const {
  if (auto mode = started()) return mode;
  std::lock_guard run(start_mu_);
  if (auto mode = started()) return mode;
  auto mode = start_();
  if (!mode) return mode;
  std::lock_guard lock(mode_mu_);
  mode_ = *mode;
  return mode;
}

http::Answer StartGate::call(http::Request& request) const {
  auto mode = ensure_started();
  if (!mode) {
    return http::ErrorBody::to_json(AppError::make(503, "unavailable", std::string(kStartFailed) + mode.error()));
  }
  return (*mode)->router->call(request);
}

std::optional<std::size_t> StartGate::body_limit(std::string_view method, std::string_view path) const {
  auto mode = started();
  return mode ? mode->router->body_limit(method, path) : std::nullopt;
}

bool StartGate::streams_body(std::string_view method, std::string_view path) const {
  auto mode = started();
  return mode && mode->router->streams_body(method, path);
}

}  // namespace rux::local
