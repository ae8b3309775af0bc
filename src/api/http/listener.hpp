// Listener: serves a Service over HTTP/1.1 on a loopback address.
//
// Keep-alive connections, chunked bodies both ways, and streamed answers (a BodyStream
// is written as chunks as they come, without holding a thread). The network threads are
// the request workers: a request runs on the thread that read it, so a short request
// costs no hand-over between threads (measured: a separate pool cost four fifths of the
// throughput); a handler that blocks holds one network thread, and the others go on.
// Only loopback addresses are accepted: the API is never offered to other machines from
// here.
//
// Shutdown order: stop() the listener, then stop() the network threads (running
// requests finish), then free both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "api/http/service.hpp"
#include "base/app_error.hpp"

namespace rux::http {

// The threads that run the network loop, and the requests with it.
class NetworkThreads {
 public:
  explicit NetworkThreads(std::size_t threads);
  ~NetworkThreads();  // stops
  NetworkThreads(const NetworkThreads&) = delete;
  NetworkThreads& operator=(const NetworkThreads&) = delete;

  // Ends the loop and joins the threads. Idempotent.
  void stop();

  struct Impl;
  [[nodiscard]] Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

struct ListenerOptions {
  std::string address = "127.0.0.1";
  std::uint16_t port = 0;  // 0: any free port
  // Largest request body read into memory; the JSON reader has its own, smaller limit.
  std::size_t body_limit = 64u << 20;
};

class Listener {
 public:
  // Binds and starts serving. Fails for an address that is not loopback, or that
  // cannot be bound.
  // `network` must outlive the listener.
  [[nodiscard]] static Result<std::unique_ptr<Listener>> start(std::shared_ptr<const Service> service,
                                                               NetworkThreads& network,
                                                               ListenerOptions options);
  ~Listener();  // stops

  [[nodiscard]] std::uint16_t port() const;
  // "127.0.0.1:PORT" (or "[::1]:PORT").
  [[nodiscard]] std::string address() const;
  // Stops accepting and closes every connection.
  void stop();

  struct Impl;

 private:
  explicit Listener(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

// True for 127.0.0.0/8, ::1 and "localhost".
[[nodiscard]] bool is_loopback_address(std::string_view address);

}  // namespace rux::http
