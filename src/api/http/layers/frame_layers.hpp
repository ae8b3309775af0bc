// The frame's outer layers: request ids, compression, panic catching and CORS. Each
// factory wraps `next` and returns the wrapped service.
#pragma once

#include <memory>
#include <string_view>

#include "api/http/service.hpp"

namespace rux {
class Random;
}

namespace rux::http {

// A request without `x-request-id` gets a new random version-4 UUID; the answer carries
// the request's id unless it already has the header.
[[nodiscard]] std::shared_ptr<const Service> request_id_layer(std::shared_ptr<const Service> next,
                                                              std::shared_ptr<Random> random);

// gzip when the client accepts it, except for small bodies (under 32 bytes), event
// streams, images and gRPC (but not gRPC-web).
[[nodiscard]] std::shared_ptr<const Service> compression_layer(std::shared_ptr<const Service> next);

// An exception escaping the inner stack, now or when a deferred answer completes, is
// answered 500 `internal` "an internal error occurred". The exception is not read.
[[nodiscard]] std::shared_ptr<const Service> panic_layer(std::shared_ptr<const Service> next);

// CORS for the web view's origins: answers every OPTIONS request itself, and marks the
// answers of allowed origins.
[[nodiscard]] std::shared_ptr<const Service> cors_layer(std::shared_ptr<const Service> next);

// Whether `accept-encoding` (all its values) makes gzip acceptable (quality above 0).
[[nodiscard]] bool accepts_gzip(const Headers& request_headers);

// gzip of `data` at the default level.
[[nodiscard]] std::string gzip_compress(std::string_view data);

}  // namespace rux::http
