// Listener: serves a Service over HTTP/1.1 on a loopback address.
//
// Keep-alive connections, chunked bodies both ways, and streamed answers (a BodyStream
// is written as chunks as they come, without holding a thread). The network threads are
// the request workers: a request runs on the thread that read it, so a short request
// costs no hand-over between threads (measured: a separate pool cost four fifths of the
// throughput); a handler that blocks holds one network thread, and the others go on.
// Only loopback addresses are accepted: the API is never offered to other machines from
// here, and a request must name this machine in its `host`, so that a web page cannot
// point a name of its own at the service and reach it from a browser.
//
// What any local process can do to it is bounded:
// - time: a connection waiting for a request is closed after `idle_timeout`; a request
//   head must arrive within `header_timeout` of its first bytes, and its body within
//   `body_timeout` of the head (an upload's body may take as long as it needs, but may
//   not fall silent for `body_timeout`); an answer the client does not read is dropped
//   after `idle_timeout`;
// - descriptors: at most `max_connections` are open (by default what the process's
//   descriptor limit leaves room for); past it the longest-idle connection makes room,
//   else the oldest one still sending its head, and when there is neither the newcomer
//   is answered 503. When the system has no
//   descriptor left, accepting backs off instead of retrying at once;
// - memory: a body longer than its route's limit is refused with 413 before it is read,
//   and all bodies being read share one budget (503 past it). An upload's body (a route
//   with `streamed_body`) is never held whole: it must declare its length (411 without
//   one), and goes to its handler as it arrives through a short queue; while the queue
//   is full nothing more is read from the client;
// - threads: an upload's handler waits for its body on one of `upload_threads`, never on
//   a network thread; when all are taken a new upload is answered 503. An answer that
//   comes before the body's end is written, and the connection then closes.
//
// Shutdown order: stop() the listener (it drains: answers under way are finished, or
// closed after `drain_timeout`), then stop() the network threads, then free both.
#pragma once

#include <chrono>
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
  // The body limit of a request the service has no rule for (the JSON reader's limit).
  std::size_t body_limit = 2u << 20;
  // Every request body being read or held by a request in progress, together.
  std::size_t body_budget = 256u << 20;
  // 0: what the descriptor limit leaves room for, after a reserve for the rest of the
  // program.
  std::size_t max_connections = 0;
  std::chrono::milliseconds idle_timeout{30'000};
  std::chrono::milliseconds header_timeout{10'000};
  std::chrono::milliseconds body_timeout{30'000};
  // How long stop() lets answers under way finish before it closes their connections.
  std::chrono::milliseconds drain_timeout{5'000};
  // Uploads whose handlers run at once (each one waits for its client's bytes).
  std::size_t upload_threads = 8;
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
  // Open connections.
  [[nodiscard]] std::size_t connections() const;
  // Blocking. Stops accepting and drains: idle connections close at once, answers under
  // way are finished (their connections then close) and streamed ones are cut; what is
  // still open after `drain_timeout` is closed. Idempotent. Call it from outside the
  // network threads, while they run.
  void stop();

  struct Impl;

 private:
  explicit Listener(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

// True for 127.0.0.0/8, ::1 and "localhost".
[[nodiscard]] bool is_loopback_address(std::string_view address);

}  // namespace rux::http
