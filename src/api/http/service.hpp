// Service and Layer: the shape of the request stack.
//
// A Service answers a request. A Layer is a Service that wraps the rest of the stack:
// it answers by itself or passes the request on to `next()` and hands back (possibly
// rewritten) what comes back. The stack is assembled once; a request walks it with no
// allocation of its own.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "api/http/request.hpp"
#include "api/http/response.hpp"

namespace rux::http {

class Service {
 public:
  virtual ~Service() = default;
  [[nodiscard]] virtual Answer call(Request& request) const = 0;
  // The largest body a request for `method` and the raw `path` may carry, asked before
  // the body is read; none when the service has no rule of its own (the listener's
  // default applies).
  [[nodiscard]] virtual std::optional<std::size_t> body_limit(std::string_view /*method*/,
                                                              std::string_view /*path*/) const {
    return std::nullopt;
  }
  // Whether a request for `method` and the raw `path` has its body handed to the service
  // as it arrives (Request::body_stream) rather than whole.
  [[nodiscard]] virtual bool streams_body(std::string_view /*method*/, std::string_view /*path*/) const {
    return false;
  }
};

class Layer : public Service {
 public:
  explicit Layer(std::shared_ptr<const Service> next) : next_(std::move(next)) {}

 protected:
  [[nodiscard]] const Service& next() const { return *next_; }

 private:
  std::shared_ptr<const Service> next_;
};

}  // namespace rux::http
