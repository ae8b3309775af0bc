#include "api/http/listener.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include <boost/asio.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "api/http/error_body.hpp"
#include "api/http/json_body.hpp"
#include "base/ascii.hpp"
#include "core/domain/files/upload.hpp"

namespace rux::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using SteadyTime = std::chrono::steady_clock::time_point;

static_assert(ListenerOptions{}.body_limit == kJsonBodyLimit, "the default body limit is the JSON reader's");

bool is_loopback_address(std::string_view address) {
  if (address == "localhost") return true;
  boost::system::error_code ec;
  const auto ip = asio::ip::make_address(address, ec);
  return !ec && ip.is_loopback();
}

namespace {

// Set on the network threads: stop() must not wait for them from one of them.
thread_local bool t_network_thread = false;

constexpr std::size_t kHeaderLimit = 64 * 1024;
// Descriptors kept for the rest of the program (database, files, outgoing calls) when
// the connection cap comes from the descriptor limit.
constexpr std::size_t kReservedDescriptors = 64;
// The chunks of an upload's body held between the socket and its handler (each at most
// one read): past them the listener stops reading until the handler catches up.
constexpr std::size_t kUploadQueueChunks = 32;
// How long the rest of a body nobody wants any more is read and dropped after the
// answer, so that the client, still sending, sees the answer rather than a reset.
constexpr std::chrono::milliseconds kLinger{500};

Response refusal(std::uint16_t status, std::string_view code, std::string_view message) {
  return ErrorBody::to_json(AppError::make(status, code, message));
}

Response body_too_large() {
  // The JSON reader's own refusal, so a body is refused in one form wherever it is caught.
  return ErrorBody::to_json(body_rejection_to_error(BodyRejection::TooLong, "length limit exceeded"));
}

Response busy() { return refusal(503, "unavailable", "the service is busy, try again shortly"); }

// A `host` value without its port: "127.0.0.1:80" → "127.0.0.1", "[::1]:80" → "::1".
std::string_view host_name(std::string_view host) {
  if (host.starts_with('[')) {
    const auto end = host.find(']');
    return end == std::string_view::npos ? std::string_view() : host.substr(1, end - 1);
  }
  const auto colon = host.find(':');
  return colon == std::string_view::npos ? host : host.substr(0, colon);
}

// The last coding of a `transfer-encoding` value, e.g. "chunked" in "gzip, chunked".
std::string_view last_coding(std::string_view value) {
  const auto comma = value.rfind(',');
  std::string_view last = comma == std::string_view::npos ? value : value.substr(comma + 1);
  while (!last.empty() && (last.front() == ' ' || last.front() == '\t')) last.remove_prefix(1);
  while (!last.empty() && (last.back() == ' ' || last.back() == '\t')) last.remove_suffix(1);
  return last;
}

// Reads a request straight into a Request: no intermediate message, no header copies.
// It also notes what the listener checks once the head is complete.
class RequestParser final : public bhttp::basic_parser<true> {
 public:
  // Counts the body bytes held against the listener's budget; false once over it.
  using Reserve = bool (*)(void* owner, std::size_t bytes);

  RequestParser(Reserve reserve, void* owner) : reserve_(reserve), owner_(owner) {
    header_limit(kHeaderLimit);
    body_limit(boost::none);  // checked by the listener against the route's limit
  }

  std::shared_ptr<Request> request;
  int version = 11;
  int hosts = 0;
  std::string_view host;  // into request->headers, valid while `request` lives
  std::string last_transfer_coding;
  bool transfer_encoding = false;
  bool expect_continue = false;
  bool over_budget = false;
  // An upload's body goes here as it arrives instead of into the request; `upload_full`
  // tells that a chunk was held back because the handler is behind.
  std::shared_ptr<BodyStream> upload;
  bool upload_full = false;

 private:
  void on_request_impl(bhttp::verb, beast::string_view method, beast::string_view target, int v,
                       beast::error_code&) override {
    request = Request::make(std::string(method), target);
    version = v;
  }
  void on_response_impl(int, beast::string_view, int, beast::error_code&) override {}
  void on_field_impl(bhttp::field f, beast::string_view name, beast::string_view value, beast::error_code&) override {
    request->headers.add_any_case(name, value);
    switch (f) {
      case bhttp::field::host: ++hosts; break;
      case bhttp::field::transfer_encoding:
        transfer_encoding = true;
        last_transfer_coding = ascii_lowercase(last_coding(value));
        break;
      case bhttp::field::expect: expect_continue = ascii_lowercase(value) == "100-continue"; break;
      default: break;
    }
  }
  void on_header_impl(beast::error_code&) override {
    if (hosts == 1) host = *request->headers.find("host");
  }
  void on_body_init_impl(const boost::optional<std::uint64_t>& length, beast::error_code&) override {
    if (length && !upload) request->body.reserve(static_cast<std::size_t>(*length));
  }
  std::size_t on_body_impl(beast::string_view body, beast::error_code& ec) override { return append(body, ec); }
  void on_chunk_header_impl(std::uint64_t, beast::string_view, beast::error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view body, beast::error_code& ec) override {
    return append(body, ec);
  }
  void on_finish_impl(beast::error_code&) override {}

  std::size_t append(beast::string_view body, beast::error_code& ec) {
    if (upload) {
      switch (upload->try_push(std::string(body.data(), body.size()))) {
        case BodyStream::Offer::Queued: return body.size();
        case BodyStream::Offer::Closed: return body.size();  // nobody reads it any more: dropped
        case BodyStream::Offer::Full:
          // Nothing is taken; the error stops the parser from offering it again at once.
          upload_full = true;
          ec = bhttp::error::need_more;
          return 0;
      }
    }
    if (!reserve_(owner_, body.size())) {
      over_budget = true;
      ec = bhttp::error::body_limit;
      return 0;
    }
    request->body.append(body.data(), body.size());
    return body.size();
  }

  Reserve reserve_;
  void* owner_;
};

class Connection;

// Runs the request through the service; an exception escaping it is a fault answered 500.
Answer call_service(const Service& service, Request& request) {
  try {
    return service.call(request);
  } catch (...) {
    return ErrorBody::to_json(AppError::internal());
  }
}

Response response_of(detail::Pending::Outcome outcome) {
  if (auto* r = std::get_if<Response>(&outcome)) return std::move(*r);
  return ErrorBody::to_json(AppError::internal());
}

}  // namespace

// ------------------------------------------------------------------------------------
// The listener's shared state. Held by shared pointer: the pending accept and every
// connection keep it alive, so closing from the network threads after the Listener
// object is gone stays safe. It does not hold the network threads (whose loop holds
// it): their owner keeps them for the listener's life.

struct Listener::Impl : std::enable_shared_from_this<Listener::Impl> {
  explicit Impl(asio::io_context& io) : io(io), strand(asio::make_strand(io)), acceptor(strand), backoff(strand) {}

  asio::io_context& io;
  asio::strand<asio::io_context::executor_type> strand;  // the acceptor's
  tcp::acceptor acceptor;
  asio::steady_timer backoff;
  std::chrono::milliseconds backoff_delay{0};
  std::shared_ptr<const Service> service;
  ListenerOptions options;
  std::size_t max_connections = 0;

  mutable std::mutex mu;
  std::condition_variable drained;
  std::list<std::weak_ptr<Connection>> connections;  // oldest first
  std::atomic<std::size_t> body_bytes{0};
  std::atomic<bool> stopped{false};

  // The threads on which upload handlers wait for their bodies, and how many of them
  // are taken. Pool tasks hold neither the listener nor a connection, so the pool is
  // never joined from one of its own threads.
  std::unique_ptr<asio::thread_pool> upload_threads;
  std::shared_ptr<std::atomic<std::size_t>> uploads_running = std::make_shared<std::atomic<std::size_t>>(0);

  bool take_upload_thread() {
    std::size_t running = uploads_running->load();
    while (running < options.upload_threads) {
      if (uploads_running->compare_exchange_weak(running, running + 1)) return true;
    }
    return false;
  }

  bool reserve_body(std::size_t bytes) {
    const std::size_t before = body_bytes.fetch_add(bytes, std::memory_order_relaxed);
    if (before + bytes <= options.body_budget) return true;
    body_bytes.fetch_sub(bytes, std::memory_order_relaxed);
    return false;
  }
  void release_body(std::size_t bytes) { body_bytes.fetch_sub(bytes, std::memory_order_relaxed); }

  tcp::endpoint local;  // as bound

  // The open connections, held: a connection's destructor takes `mu`, so none may be
  // let go while it is held.
  std::vector<std::shared_ptr<Connection>> open_connections();
  void accept();
  void admit(tcp::socket socket);
  bool shed_idle();
  void refuse_busy(tcp::socket socket);
};

namespace {

// One connection. Every socket and timer operation runs on the connection's strand,
// whatever thread completes a deferred answer: the completion is dispatched onto it.
//
//   Idle ──first bytes──▶ Head ──head complete──▶ Body ──body complete──▶ Busy
//    ▲                                                                      │ answer
//    └──────────────────── keep-alive ◀── Writing ◀─────────────────────────┘
//
// The deadline of each phase (idle, head, body, an answer that is not read) lives in
// `deadline_`, and one timer per connection watches it lazily: moving the deadline later,
// as every request does, costs no timer operation; the timer, when it fires early,
// sleeps again until the deadline. Busy has none: the time limit bounds the handler.
enum class Phase : std::uint8_t { Idle, Head, Body, Busy, Writing, Closed };

// Closes a connection whose request was refused: writes `answer` (when given), stops
// sending, and reads and drops what the client still sends for a moment before closing.
// Closing at once with unread input would reset the connection, and a client still
// sending its body would lose the answer.
class Lingering final : public std::enable_shared_from_this<Lingering> {
 public:
  static void start(tcp::socket socket, std::string answer) {
    auto self = std::make_shared<Lingering>(std::move(socket), std::move(answer));
    asio::dispatch(self->socket_.get_executor(), [self] { self->write(); });
  }
  Lingering(tcp::socket socket, std::string answer)
      : socket_(std::move(socket)), timer_(socket_.get_executor()), answer_(std::move(answer)) {}

 private:
  void write() {
    asio::async_write(socket_, asio::buffer(answer_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->finish();
      self->socket_.shutdown(tcp::socket::shutdown_send, ec);
      self->timer_.expires_after(kLinger);
      self->timer_.async_wait([self](beast::error_code wait_ec) {
        if (!wait_ec) self->finish();
      });
      self->drop_input();
    });
  }
  void drop_input() {
    socket_.async_read_some(asio::buffer(sink_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->finish();
      self->drop_input();
    });
  }
  void finish() {
    beast::error_code ec;
    timer_.cancel();
    socket_.close(ec);
  }

  tcp::socket socket_;
  asio::steady_timer timer_;
  std::string answer_;
  std::array<char, 16 * 1024> sink_{};
};

class Connection final : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, std::shared_ptr<Listener::Impl> listener)
      : socket_(std::move(socket)), timer_(socket_.get_executor()), listener_(std::move(listener)) {
    beast::error_code ec;
    const auto peer = socket_.remote_endpoint(ec);
    if (!ec) peer_ = peer.address().to_string();
  }

  ~Connection() {
    listener_->release_body(reserved_);
    std::lock_guard lock(listener_->mu);
    listener_->connections.erase(self_);
    if (listener_->connections.empty()) listener_->drained.notify_all();
  }

  void registered(std::list<std::weak_ptr<Connection>>::iterator self) { self_ = self; }

  void start() {
    asio::dispatch(socket_.get_executor(), [self = shared_from_this()] { self->begin_request(); });
  }

  [[nodiscard]] Phase phase() const { return phase_.load(std::memory_order_relaxed); }

  // Any thread: closes the connection if it is still in `phase`.
  void close_if(Phase phase) {
    asio::post(socket_.get_executor(), [self = shared_from_this(), phase] {
      if (self->phase_ == phase) self->close();
    });
  }

  // Any thread: the answer under way is finished and the connection then closes; an
  // idle one closes now, a streamed answer is cut.
  void drain() {
    asio::post(socket_.get_executor(), [self = shared_from_this()] {
      self->draining_ = true;
      switch (self->phase_.load()) {
        case Phase::Idle: return self->close();
        case Phase::Writing:
          if (self->stream_body_) self->abort_stream();
          return;
        default: return;
      }
    });
  }

  void force_close() {
    asio::post(socket_.get_executor(), [self = shared_from_this()] { self->close(); });
  }

 private:
  const ListenerOptions& options() const { return listener_->options; }

  // --- deadlines
  void set_deadline(SteadyTime when) {
    deadline_ = when;
    if (when < armed_at_) arm(when);
  }
  void clear_deadline() { deadline_ = SteadyTime::max(); }
  void arm(SteadyTime when) {
    armed_at_ = when;
    timer_.expires_at(when);  // a wait already pending completes as cancelled
    timer_.async_wait([self = shared_from_this(), generation = ++timer_generation_](beast::error_code) {
      self->on_timer(generation);
    });
  }
  void on_timer(std::uint64_t generation) {
    if (generation != timer_generation_ || phase_ == Phase::Closed) return;
    armed_at_ = SteadyTime::max();
    if (deadline_ == SteadyTime::max()) return;
    if (std::chrono::steady_clock::now() >= deadline_) return close();
    arm(deadline_);
  }

  // --- reading
  void begin_request() {
    if (phase_ == Phase::Closed) return;
    if (draining_) return close();
    phase_ = Phase::Idle;
    parser_.emplace(
        [](void* owner, std::size_t bytes) {
          auto* self = static_cast<Connection*>(owner);
          if (self->reserved_up_front_) return true;
          if (!self->listener_->reserve_body(bytes)) return false;
          self->reserved_ += bytes;
          return true;
        },
        this);
    head_checked_ = false;
    reserved_up_front_ = false;
    upload_.reset();
    body_done_ = false;
    discarding_ = false;
    set_deadline(std::chrono::steady_clock::now() + options().idle_timeout);
    if (buffer_.size() > 0) return parse();  // the client sent the next request already
    read_more();
  }

  void read_more() {
    reading_ = true;
    socket_.async_read_some(buffer_.prepare(16 * 1024),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) { self->on_read(ec, n); });
  }

  void on_read(beast::error_code ec, std::size_t n) {
    reading_ = false;
    if (ec || phase_ == Phase::Closed) return close();
    buffer_.commit(n);
    if (discarding_) {
      buffer_.consume(buffer_.size());
      return read_more();
    }
    // An upload may take as long as it needs; what is bounded is its silence.
    if (upload_) set_deadline(std::chrono::steady_clock::now() + options().body_timeout);
    parse();
  }

  void parse() {
    auto& parser = *parser_;
    for (;;) {
      // Every head is checked, a head of a request without a body included.
      if (parser.is_header_done() && !head_checked_) {
        head_checked_ = true;
        if (!check_head()) return;
        parser.eager(true);
        if (!parser.is_done() && parser.expect_continue) return send_continue();
      }
      if (parser.is_done()) return upload_ ? end_upload_body() : run_request();
      // The parser is never fed nothing: in a body it would make no progress and ask
      // for nothing either.
      if (buffer_.size() == 0) return wait_for_more();
      beast::error_code ec;
      const std::size_t used = parser.put(buffer_.data(), ec);
      buffer_.consume(used);
      if (parser.upload_full) {
        parser.upload_full = false;
        return wait_for_space();
      }
      if (ec == bhttp::error::need_more || (!ec && used == 0)) return wait_for_more();
      if (ec) {
        if (parser.over_budget) return refuse(busy());
        if (ec == bhttp::error::body_limit) return refuse(body_too_large());
        if (ec == bhttp::error::header_limit) return refuse(refusal(431, "bad_request", "the request head is too large"));
        return refuse(refusal(400, "bad_request", "the request is malformed"));
      }
    }
  }

  void wait_for_more() {
    if (phase_ == Phase::Idle && buffer_.size() > 0) {
      // A head under way must be complete soon, however slowly it trickles in.
      phase_ = Phase::Head;
      set_deadline(std::chrono::steady_clock::now() + options().header_timeout);
    }
    read_more();
  }

  // The checks a complete head must pass before its body is read. False when the
  // request was refused.
  bool check_head() {
    auto& parser = *parser_;
    if (parser.transfer_encoding && parser.last_transfer_coding != "chunked") {
      // The body's length is unknown: read as a request, it would smuggle the next one.
      refuse(refusal(400, "bad_request", "a transfer-encoding must end with chunked"));
      return false;
    }
    if (parser.hosts != 1) {
      refuse(refusal(400, "bad_request", "a request needs exactly one host header"));
      return false;
    }
    if (!host_allowed(parser.host)) {
      refuse(refusal(400, "bad_request", "the host header must name this machine"));
      return false;
    }
    const auto& request = *parser.request;
    // Only uploads read their body as it arrives; GET and HEAD never do.
    if (request.method != "GET" && request.method != "HEAD" &&
        listener_->service->streams_body(request.method, request.path)) {
      return admit_upload();
    }
    if (parser.is_done()) return true;  // no body

    const std::size_t limit =
        listener_->service->body_limit(request.method, request.path).value_or(options().body_limit);
    if (parser.chunked()) {
      parser.body_limit(limit);
    } else if (const auto length = parser.content_length(); length && *length > limit) {
      refuse(body_too_large());
      return false;
    } else if (length) {
      // Reserved whole now, so a request that will not fit is refused before it is read.
      if (!listener_->reserve_body(static_cast<std::size_t>(*length))) {
        refuse(busy());
        return false;
      }
      reserved_ += static_cast<std::size_t>(*length);
      reserved_up_front_ = true;
    }
    phase_ = Phase::Body;
    set_deadline(std::chrono::steady_clock::now() + options().body_timeout);
    return true;
  }

  // An upload is admitted by its declared length before a byte of it is read; its
  // handler then starts at once on an upload thread and reads the body as it arrives.
  bool admit_upload() {
    auto& parser = *parser_;
    const auto& request = *parser.request;
    const std::size_t limit =
        listener_->service->body_limit(request.method, request.path).value_or(options().body_limit);
    std::optional<std::uint64_t> declared;
    if (!parser.chunked()) {
      if (const auto length = parser.content_length()) declared = *length;
    }
    if (auto admitted = check_upload_length(limit, declared); !admitted) {
      refuse(ErrorBody::to_json(admitted.error()));
      return false;
    }
    if (parser.is_done()) return true;  // empty: nothing to wait for, it runs as any request
    if (!listener_->take_upload_thread()) {
      refuse(busy());
      return false;
    }
    start_upload();
    return true;
  }

  void start_upload() {
    auto& parser = *parser_;
    phase_ = Phase::Body;
    set_deadline(std::chrono::steady_clock::now() + options().body_timeout);
    auto request = std::move(parser.request);
    keep_alive_ = parser.keep_alive();
    version_ = parser.version;
    head_ = false;
    request->peer_address = peer_;
    request_ = request;
    upload_ = std::make_shared<BodyStream>(kUploadQueueChunks);
    parser.upload = upload_;
    request->body_stream = upload_;
    body_done_ = false;
    // The handler waits for the body on an upload thread; its answer is written on this
    // connection's strand. The task holds the connection weakly: a connection that went
    // away drops the answer.
    asio::post(*listener_->upload_threads,
               [service = listener_->service, request = std::move(request), running = listener_->uploads_running,
                connection = weak_from_this(), strand = socket_.get_executor()] {
                 auto hand_over = [connection, strand](Response r) {
                   asio::dispatch(strand, [connection, r = std::move(r)]() mutable {
                     if (auto c = connection.lock()) return c->answered(std::move(r));
                     if (r.stream) r.stream->cancel();
                   });
                 };
                 Answer answer = call_service(*service, *request);
                 if (answer.is_ready()) {
                   hand_over(std::move(answer.response()));
                 } else {
                   std::move(answer).deliver(
                       [hand_over](detail::Pending::Outcome outcome) { hand_over(response_of(std::move(outcome))); });
                 }
                 running->fetch_sub(1);
               });
  }

  // The handler is behind: nothing more is read until it has taken a chunk. Waiting for
  // the handler is not the client's silence, so no deadline runs meanwhile.
  void wait_for_space() {
    clear_deadline();
    upload_->on_space([connection = weak_from_this(), strand = socket_.get_executor()] {
      asio::post(strand, [connection] {
        if (auto c = connection.lock()) c->resume_upload();
      });
    });
  }
  void resume_upload() {
    if (phase_ == Phase::Closed || discarding_ || !upload_ || body_done_) return;
    set_deadline(std::chrono::steady_clock::now() + options().body_timeout);
    parse();
  }

  // The whole body arrived: the handler finishes its work and answers.
  void end_upload_body() {
    body_done_ = true;
    upload_->finish();
    phase_ = Phase::Busy;
    clear_deadline();
  }

  // The upload handler's answer, on the strand.
  void answered(Response r) {
    if (phase_ == Phase::Closed) {
      if (r.stream) r.stream->cancel();
      return;
    }
    if (continuing_) {
      // One write at a time on the socket.
      held_answer_ = std::move(r);
      return;
    }
    if (!body_done_) {
      // Answered before the whole body came (a refusal, a failed upload): the rest of
      // the body is read and dropped while the answer goes out, then the connection
      // closes, as the next request's start can't be found without reading all of it.
      keep_alive_ = false;
      discarding_ = true;
      upload_->cancel();
      buffer_.consume(buffer_.size());
      if (!reading_) read_more();
    }
    write(std::move(r));
  }

  bool host_allowed(std::string_view host) const {
    const std::string_view name = host_name(host);
    if (name.empty()) return false;
    if (name == options().address || ascii_lowercase(name) == "localhost") return true;
    boost::system::error_code ec;
    const auto ip = asio::ip::make_address(name, ec);
    return !ec && ip.is_loopback();
  }

  void send_continue() {
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    continuing_ = true;
    asio::async_write(socket_, asio::buffer(kContinue.data(), kContinue.size()),
                      [self = shared_from_this()](beast::error_code ec, std::size_t) {
                        self->continuing_ = false;
                        if (ec) return self->close();
                        // An upload's handler may have answered while the go-ahead was
                        // being written: its answer goes out now, after it.
                        if (self->held_answer_) {
                          Response r = std::move(*self->held_answer_);
                          self->held_answer_.reset();
                          return self->answered(std::move(r));
                        }
                        self->parse();
                      });
  }

  // Answers a request whose head or body was refused, then closes: what is left of its
  // body is never read.
  void refuse(Response r) {
    refused_ = true;
    keep_alive_ = false;
    head_ = false;
    version_ = 11;
    write(std::move(r));
  }

  // --- running
  void run_request() {
    auto& parser = *parser_;
    phase_ = Phase::Busy;
    clear_deadline();
    auto request = std::move(parser.request);
    keep_alive_ = parser.keep_alive();
    version_ = parser.version;
    head_ = request->method == "HEAD";
    request->peer_address = peer_;
    request_ = request;

    Answer answer = call_service(*listener_->service, *request);
    if (answer.is_ready()) return write(std::move(answer.response()));
    // Completed on whatever thread the awaited event runs on; written on the strand.
    std::move(answer).deliver([self = shared_from_this()](detail::Pending::Outcome outcome) {
      Response r = response_of(std::move(outcome));
      asio::dispatch(self->socket_.get_executor(),
                     [self, r = std::move(r)]() mutable { self->write(std::move(r)); });
    });
  }

  // --- writing
  void write_head(const Response& r, bool chunked, std::size_t length) {
    head_buf_.clear();
    head_buf_ += "HTTP/1.1 ";
    char number[24];
    auto end = std::to_chars(number, number + sizeof number, r.status).ptr;
    head_buf_.append(number, end);
    head_buf_ += ' ';
    const auto reason = bhttp::obsolete_reason(static_cast<bhttp::status>(r.status));
    head_buf_.append(reason.data(), reason.size());
    head_buf_ += "\r\n";
    for (const auto& h : r.headers.entries()) {
      // The framing headers are the listener's; a value that would break the head out
      // of its line is not sent.
      if (h.name == "content-length" || h.name == "transfer-encoding" || h.name == "connection") continue;
      if (h.value.find_first_of("\r\n") != std::string::npos || h.name.find_first_of("\r\n: ") != std::string::npos)
        continue;
      head_buf_ += h.name;
      head_buf_ += ": ";
      head_buf_ += h.value;
      head_buf_ += "\r\n";
    }
    if (chunked) {
      head_buf_ += "transfer-encoding: chunked\r\n";
    } else if (r.status == 204 || r.status == 304 || r.status < 200) {
      // These never have a body, and say nothing of its length.
    } else {
      head_buf_ += "content-length: ";
      end = std::to_chars(number, number + sizeof number, length).ptr;
      head_buf_.append(number, end);
      head_buf_ += "\r\n";
    }
    if (!keep_alive_) {
      head_buf_ += "connection: close\r\n";
    } else if (version_ == 10) {
      head_buf_ += "connection: keep-alive\r\n";
    }
    head_buf_ += "\r\n";
  }

  void write(Response r) {
    if (phase_ == Phase::Closed) {
      if (r.stream) r.stream->cancel();
      return;
    }
    if (draining_) keep_alive_ = false;
    phase_ = Phase::Writing;
    // An answer the client does not read holds the connection no longer than silence.
    set_deadline(std::chrono::steady_clock::now() + options().idle_timeout);
    if (r.stream) return write_streamed(std::move(r));
    write_head(r, false, r.body.size());
    body_ = std::move(r.body);
    if (r.status == 204 || r.status == 304 || r.status < 200) body_.clear();
    const std::array<asio::const_buffer, 2> buffers{asio::buffer(head_buf_),
                                                    head_ ? asio::const_buffer() : asio::buffer(body_)};
    asio::async_write(socket_, buffers,
                      [self = shared_from_this()](beast::error_code ec, std::size_t) { self->after_write(ec); });
  }

  // Writes the head, then each chunk as the producer gives it: with chunked transfer,
  // or as plain bytes when the producer announced its length (a download of a stored
  // file), so the client knows the size before the body arrives.
  void write_streamed(Response r) {
    stream_body_ = std::move(r.stream);
    stream_length_.reset();
    if (auto announced = r.headers.find("content-length")) {
      std::uint64_t length = 0;
      const auto [end, ec] = std::from_chars(announced->data(), announced->data() + announced->size(), length);
      if (ec == std::errc() && end == announced->data() + announced->size()) stream_length_ = length;
    }
    stream_left_ = stream_length_.value_or(0);
    write_head(r, !stream_length_, stream_length_.value_or(0));
    asio::async_write(socket_, asio::buffer(head_buf_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->abort_stream();
      if (self->head_) {
        self->stream_body_->cancel();
        self->stream_body_.reset();
        return self->after_write({});
      }
      self->pump();
    });
  }

  void pump() {
    if (!stream_body_) return;  // cut meanwhile
    auto pulled = stream_body_->pull();
    switch (pulled.state) {
      case BodyStream::State::Chunk: {
        if (pulled.chunk.empty()) return pump();  // an empty chunk would end the body
        body_ = std::move(pulled.chunk);
        if (stream_length_) {
          // More than announced would corrupt the connection's next answer.
          if (body_.size() > stream_left_) return abort_stream();
          stream_left_ -= body_.size();
          set_deadline(std::chrono::steady_clock::now() + options().idle_timeout);
          asio::async_write(socket_, asio::buffer(body_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->abort_stream();
            self->pump();
          });
          return;
        }
        head_buf_.clear();
        char number[24];
        const auto end = std::to_chars(number, number + sizeof number, body_.size(), 16).ptr;
        head_buf_.append(number, end);
        head_buf_ += "\r\n";
        static constexpr std::string_view kCrlf = "\r\n";
        const std::array<asio::const_buffer, 3> buffers{asio::buffer(head_buf_), asio::buffer(body_),
                                                        asio::buffer(kCrlf.data(), kCrlf.size())};
        set_deadline(std::chrono::steady_clock::now() + options().idle_timeout);
        asio::async_write(socket_, buffers, [self = shared_from_this()](beast::error_code ec, std::size_t) {
          if (ec) return self->abort_stream();
          self->pump();
        });
        return;
      }
      case BodyStream::State::Empty:
        // Waiting for the producer is not the client's silence: no deadline. The wake
        // holds the connection alive; cancel() drops it when the connection goes away.
        clear_deadline();
        stream_body_->on_ready([self = shared_from_this()] {
          asio::post(self->socket_.get_executor(), [self] { self->pump(); });
        });
        return;
      case BodyStream::State::Finished: {
        stream_body_.reset();
        if (stream_length_) {
          // Fewer bytes than announced: only closing tells the client.
          if (stream_left_ != 0) return abort_stream();
          return after_write({});
        }
        static constexpr std::string_view kLast = "0\r\n\r\n";
        set_deadline(std::chrono::steady_clock::now() + options().idle_timeout);
        asio::async_write(socket_, asio::buffer(kLast.data(), kLast.size()),
                          [self = shared_from_this()](beast::error_code ec, std::size_t) { self->after_write(ec); });
        return;
      }
      case BodyStream::State::Failed:
        // The body broke off: closing without the last chunk tells the client so.
        return abort_stream();
    }
  }

  void abort_stream() {
    if (stream_body_) stream_body_->cancel();
    stream_body_.reset();
    close();
  }

  void after_write(beast::error_code ec) {
    request_.reset();
    body_.clear();
    listener_->release_body(reserved_);
    reserved_ = 0;
    if (discarding_ && !ec) {
      // The client may still be sending the body: it is told the answer is complete, and
      // what it sends is dropped for a moment before the connection closes.
      socket_.shutdown(tcp::socket::shutdown_send, ec);
      set_deadline(std::chrono::steady_clock::now() + kLinger);
      if (!reading_) read_more();
      return;
    }
    if (refused_ && !ec) {
      Lingering::start(std::move(socket_), {});
      return close();
    }
    if (ec || !keep_alive_ || draining_) return close();
    // A buffer grown by a large body is not kept by an idle connection.
    if (buffer_.capacity() > 64 * 1024 && buffer_.size() == 0) buffer_.shrink_to_fit();
    if (body_.capacity() > 64 * 1024) std::string().swap(body_);
    begin_request();
  }

  void close() {
    if (phase_ == Phase::Closed) return;
    phase_ = Phase::Closed;
    if (auto r = request_.lock()) r->stop.request_stop();
    // An upload's handler still reading learns that the rest will not come.
    if (upload_ && !body_done_) upload_->fail("the connection closed before the body was complete");
    if (stream_body_) stream_body_->cancel();
    stream_body_.reset();
    beast::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    socket_.close(ec);
    timer_.cancel();
  }

  tcp::socket socket_;
  asio::steady_timer timer_;
  std::shared_ptr<Listener::Impl> listener_;
  std::list<std::weak_ptr<Connection>>::iterator self_;
  std::atomic<Phase> phase_{Phase::Idle};
  bool draining_ = false;

  SteadyTime deadline_ = SteadyTime::max();
  SteadyTime armed_at_ = SteadyTime::max();
  std::uint64_t timer_generation_ = 0;

  beast::flat_buffer buffer_;
  std::optional<RequestParser> parser_;
  bool head_checked_ = false;
  bool refused_ = false;
  std::size_t reserved_ = 0;  // body bytes counted against the listener's budget
  bool reserved_up_front_ = false;
  std::optional<std::string> peer_;  // the client address of the socket, when it has one
  bool reading_ = false;             // a read of the socket is under way

  // An upload's body being handed to its handler (Operation::streamed_body).
  std::shared_ptr<BodyStream> upload_;
  bool body_done_ = false;   // the whole body was read
  bool discarding_ = false;  // answered before its end: the rest is read and dropped
  bool continuing_ = false;  // the 100 Continue is being written
  std::optional<Response> held_answer_;  // an upload's answer waiting for that write

  bool keep_alive_ = false;
  bool head_ = false;
  int version_ = 11;
  std::weak_ptr<Request> request_;
  std::string head_buf_;  // the answer's head, or a chunk's size line; kept between answers
  std::string body_;
  std::shared_ptr<BodyStream> stream_body_;
  std::optional<std::uint64_t> stream_length_;  // a streamed body of announced length
  std::uint64_t stream_left_ = 0;
};

bool out_of_descriptors(const beast::error_code& ec) {
  if (ec.category() != boost::system::system_category()) return false;
  const int v = ec.value();
  return v == EMFILE || v == ENFILE || v == ENOBUFS || v == ENOMEM;
}

std::size_t default_max_connections() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 10'000;
  const auto available = static_cast<std::size_t>(limit.rlim_cur);
  return available > 2 * kReservedDescriptors ? available - kReservedDescriptors : available / 2;
}

}  // namespace

void Listener::Impl::accept() {
  acceptor.async_accept(asio::make_strand(io), [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
    if (self->stopped || !self->acceptor.is_open()) return;
    if (ec) {
      if (ec == asio::error::operation_aborted) return;
      if (out_of_descriptors(ec)) {
        // Retrying at once would spin while nothing frees a descriptor: make room, and
        // wait a little longer each time it happens again.
        self->shed_idle();
        self->backoff_delay = std::min<std::chrono::milliseconds>(
            std::chrono::milliseconds(1000), std::max<std::chrono::milliseconds>(std::chrono::milliseconds(10), 2 * self->backoff_delay));
        self->backoff.expires_after(self->backoff_delay);
        self->backoff.async_wait([self](beast::error_code wait_ec) {
          if (!wait_ec) self->accept();
        });
        return;
      }
      return self->accept();  // a connection that failed before it was taken
    }
    self->backoff_delay = std::chrono::milliseconds(0);
    self->admit(std::move(socket));
    self->accept();
  });
}

void Listener::Impl::admit(tcp::socket socket) {
  std::size_t open;
  {
    std::lock_guard lock(mu);
    open = connections.size();
  }
  if (open >= max_connections && !shed_idle()) return refuse_busy(std::move(socket));
  beast::error_code ec;
  socket.set_option(tcp::no_delay(true), ec);
  auto c = std::make_shared<Connection>(std::move(socket), shared_from_this());
  {
    std::lock_guard lock(mu);
    c->registered(connections.insert(connections.end(), c));
  }
  c->start();
}

std::vector<std::shared_ptr<Connection>> Listener::Impl::open_connections() {
  std::vector<std::shared_ptr<Connection>> open;
  std::lock_guard lock(mu);
  open.reserve(connections.size());
  for (auto& w : connections)
    if (auto c = w.lock()) open.push_back(std::move(c));
  return open;
}

// Makes room for a new connection: closes the oldest idle one, else the oldest still
// sending its head (a client whose head does not come in one piece is slow or hostile).
// Only when the connections are at their cap: it walks them all.
bool Listener::Impl::shed_idle() {
  const auto open = open_connections();
  for (const Phase phase : {Phase::Idle, Phase::Head}) {
    for (const auto& c : open) {
      if (c->phase() == phase) {
        c->close_if(phase);
        return true;
      }
    }
  }
  return false;
}

// Answers 503 without reading the request, then closes.
void Listener::Impl::refuse_busy(tcp::socket socket) {
  static const std::string kAnswer = [] {
    Response answer = busy();
    std::string text = "HTTP/1.1 503 Service Unavailable\r\n";
    for (const auto& h : answer.headers.entries()) text += h.name + ": " + h.value + "\r\n";
    return text + "content-length: " + std::to_string(answer.body.size()) + "\r\nconnection: close\r\n\r\n" +
           answer.body;
  }();
  Lingering::start(std::move(socket), kAnswer);
}

// ------------------------------------------------------------------------------------

struct NetworkThreads::Impl {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  std::vector<std::thread> threads;
  std::once_flag stopped;
};

NetworkThreads::NetworkThreads(std::size_t threads) : impl_(std::make_unique<Impl>()) {
  for (std::size_t i = 0; i < std::max<std::size_t>(1, threads); ++i)
    impl_->threads.emplace_back([io = &impl_->io] {
      t_network_thread = true;
      io->run();
    });
}

NetworkThreads::~NetworkThreads() { stop(); }

void NetworkThreads::stop() {
  std::call_once(impl_->stopped, [this] {
    impl_->work.reset();
    impl_->io.stop();
    for (auto& t : impl_->threads) t.join();
  });
}

Listener::Listener(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
Listener::~Listener() { stop(); }

Result<std::unique_ptr<Listener>> Listener::start(std::shared_ptr<const Service> service,
                                                  NetworkThreads& network, ListenerOptions options) {
  if (!is_loopback_address(options.address)) {
    return std::unexpected(AppError::make(400, "invalid_listen_address",
                                          "only a loopback address may be listened on, not " + options.address));
  }
  auto impl = std::make_shared<Impl>(network.impl().io);
  impl->service = std::move(service);
  impl->max_connections = options.max_connections != 0 ? options.max_connections : default_max_connections();
  impl->options = std::move(options);
  impl->upload_threads = std::make_unique<asio::thread_pool>(std::max<std::size_t>(1, impl->options.upload_threads));

  boost::system::error_code ec;
  const auto& address = impl->options.address;
  const auto ip = asio::ip::make_address(address == "localhost" ? "127.0.0.1" : address, ec);
  const tcp::endpoint endpoint(ip, impl->options.port);
  impl->acceptor.open(endpoint.protocol(), ec);
  if (!ec) impl->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(endpoint, ec);
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (!ec) impl->local = impl->acceptor.local_endpoint(ec);
  if (ec) {
    return std::unexpected(AppError::make(500, "listen_failed", "couldn't listen on " + address + ": " + ec.message()));
  }
  asio::dispatch(impl->strand, [impl] { impl->accept(); });
  return std::unique_ptr<Listener>(new Listener(std::move(impl)));
}

std::uint16_t Listener::port() const { return impl_->local.port(); }

std::string Listener::address() const {
  const auto ep = impl_->local;
  const auto ip = ep.address();
  return (ip.is_v6() ? "[" + ip.to_string() + "]" : ip.to_string()) + ":" + std::to_string(ep.port());
}

std::size_t Listener::connections() const {
  std::lock_guard lock(impl_->mu);
  return impl_->connections.size();
}

void Listener::stop() {
  if (!impl_ || impl_->stopped.exchange(true)) return;
  asio::post(impl_->strand, [impl = impl_] {
    beast::error_code ec;
    impl->acceptor.close(ec);
    impl->backoff.cancel();
  });
  for (auto& c : impl_->open_connections()) c->drain();
  if (t_network_thread) return;  // the loop this would wait for is the caller's own
  {
    std::unique_lock lock(impl_->mu);
    if (impl_->drained.wait_for(lock, impl_->options.drain_timeout, [&] { return impl_->connections.empty(); }))
      return;
  }
  for (auto& c : impl_->open_connections()) c->force_close();
}

}  // namespace rux::http
