// The service `rux serve` listens with: the Local organisation's router once it has
// started. Until a start succeeds, each request first runs the start again (one at a
// time: a request that waited finds the service started, or runs it in turn), and a
// request whose run failed is answered 503 `unavailable` with "the Local organisation
// didn't start: " and the cause.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "api/http/service.hpp"

namespace rux::local {

struct LocalMode;

class StartGate final : public http::Service {
 public:
  using Start = std::function<std::expected<std::shared_ptr<LocalMode>, std::string>()>;
  explicit StartGate(Start start) : start_(std::move(start)) {}

  // Blocking: the started service, or the cause of this run's failure. Runs the start
  // only while none has succeeded.
  [[nodiscard]] std::expected<std::shared_ptr<LocalMode>, std::string> ensure_started() const;

  // The started service, or none.
  [[nodiscard]] std::shared_ptr<LocalMode> started() const;

  [[nodiscard]] http::Answer call(http::Request& request) const override;
  // The started router's rules for bodies; before a start, the listener's defaults.
  [[nodiscard]] std::optional<std::size_t> body_limit(std::string_view method, std::string_view path) const override;
  [[nodiscard]] bool streams_body(std::string_view method, std::string_view path) const override;

 private:
  Start start_;
  mutable std::mutex start_mu_;  // held for a whole run of the start
  mutable std::mutex mode_mu_;   // held to read or set mode_
  mutable std::shared_ptr<LocalMode> mode_;
};

}  // namespace rux::local
