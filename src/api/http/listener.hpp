// Listener: serves a Service over HTTP/1.1 on a loopback address.
//
// Keep-alive connections, chunked bodies both ways, and streamed answers (a BodyStream
// is written as chunks as they come, without holding a thread). A request runs on the
// worker pool when one is given, else on the network thread that read it (then the
// network threads are the pool: no hand-over, which keeps short requests cheap). Only
// loopback addresses are accepted: the API is never offered to other machines from here.
//
// Shutdown order: stop() the listener, then let the worker pool finish (its tasks post
// answers to the listener's executor), then destroy the listener.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "api/http/service.hpp"
#include "base/app_error.hpp"

namespace rux {
class ThreadPool;
}

namespace rux::http {

struct ListenerOptions {
  std::string address = "127.0.0.1";
  std::uint16_t port = 0;  // 0: any free port
  std::size_t io_threads = 1;
  // Largest request body read into memory; the JSON reader has its own, smaller limit.
  std::size_t body_limit = 64u << 20;
};

class Listener {
 public:
  // Binds and starts serving. Fails for an address that is not loopback, or that
  // cannot be bound.
  // `workers` may be null: requests then run on the network threads.
  [[nodiscard]] static Result<std::unique_ptr<Listener>> start(std::shared_ptr<const Service> service,
                                                               std::shared_ptr<ThreadPool> workers,
                                                               ListenerOptions options);
  ~Listener();  // stops

  [[nodiscard]] std::uint16_t port() const;
  // "127.0.0.1:PORT" (or "[::1]:PORT").
  [[nodiscard]] std::string address() const;
  // Stops accepting, closes every connection and joins the network threads.
  void stop();

  struct Impl;

 private:
  explicit Listener(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// True for 127.0.0.0/8, ::1 and "localhost".
[[nodiscard]] bool is_loopback_address(std::string_view address);

}  // namespace rux::http
