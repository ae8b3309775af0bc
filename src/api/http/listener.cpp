#include "api/http/listener.hpp"

#include <atomic>
#include <list>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "api/http/error_body.hpp"

namespace rux::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

bool is_loopback_address(std::string_view address) {
  if (address == "localhost") return true;
  boost::system::error_code ec;
  const auto ip = asio::ip::make_address(std::string(address), ec);
  return !ec && ip.is_loopback();
}

namespace {

// One connection: read a request, run it on this network thread, write the answer, repeat
// while the client keeps the connection alive. Everything that touches the socket runs
// on the connection's strand.
//
// A deferred answer (the time limit racing a handler, a handler waiting on a job) is
// written straight from whichever thread completes it: at that moment nothing else uses
// the socket (the next read starts only after the write), and the write's completion
// comes back through the strand.
class Connection final : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, std::shared_ptr<const Service> service, std::size_t body_limit)
      : stream_(std::move(socket)), service_(std::move(service)), body_limit_(body_limit) {
    beast::error_code ec;
    const auto peer = stream_.socket().remote_endpoint(ec);
    if (!ec) peer_ = peer.address().to_string();
  }

  void start() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read(); });
  }

  void close() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      beast::error_code ec;
      self->stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
      self->stream_.close();
    });
  }

 private:
  void read() {
    parser_.emplace();
    parser_->body_limit(body_limit_);
    parser_->header_limit(64 * 1024);
    bhttp::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->on_read(ec);
    });
  }

  void on_read(beast::error_code ec) {
    if (ec == bhttp::error::end_of_stream || ec == asio::error::operation_aborted || ec == asio::error::eof ||
        ec == asio::error::connection_reset) {
      return shutdown();
    }
    if (ec) {
      // A request the parser refused: answer it plainly and close.
      Response r;
      if (ec == bhttp::error::body_limit) {
        r = Response::text(413, "text/plain; charset=utf-8", "Failed to buffer the request body: length limit exceeded");
      } else {
        r = Response::text(400, "text/plain; charset=utf-8", "bad request");
      }
      keep_alive_ = false;
      head_ = false;
      return write(std::move(r));
    }

    auto msg = parser_->release();
    keep_alive_ = msg.keep_alive();
    head_ = msg.method() == bhttp::verb::head;
    auto request = Request::make(std::string(msg.method_string()), msg.target());
    for (const auto& field : msg) request->headers.add_any_case(field.name_string(), field.value());
    request->body = std::move(msg.body());
    request->peer_address = peer_;
    request_ = request;

    Answer answer = [&]() -> Answer {
      try {
        return service_->call(*request);
      } catch (...) {
        return ErrorBody::to_json(AppError::internal());
      }
    }();
    if (answer.is_ready()) return write(std::move(answer.response()));
    std::move(answer).deliver([self = shared_from_this()](detail::Pending::Outcome outcome) {
      Response r = std::holds_alternative<Response>(outcome) ? std::move(std::get<Response>(outcome))
                                                             : ErrorBody::to_json(AppError::internal());
      self->write(std::move(r));
    });
  }

  void write(Response r) {
    if (r.stream) return write_streamed(std::move(r));
    auto res = std::make_shared<bhttp::response<bhttp::string_body>>(static_cast<bhttp::status>(r.status), 11);
    for (const auto& h : r.headers.entries()) res->insert(h.name, h.value);
    res->keep_alive(keep_alive_);
    if (head_) {
      res->content_length(r.body.size());
    } else {
      res->body() = std::move(r.body);
      res->prepare_payload();
    }
    auto sr = std::make_shared<bhttp::response_serializer<bhttp::string_body>>(*res);
    if (head_) sr->split(true);
    auto done = [self = shared_from_this(), res, sr](beast::error_code ec, std::size_t) { self->after_write(ec); };
    if (head_) {
      bhttp::async_write_header(stream_, *sr, std::move(done));
    } else {
      bhttp::async_write(stream_, *sr, std::move(done));
    }
  }

  // Writes the head with chunked transfer, then each chunk as the producer gives it.
  void write_streamed(Response r) {
    stream_body_ = std::move(r.stream);
    auto res = std::make_shared<bhttp::response<bhttp::empty_body>>(static_cast<bhttp::status>(r.status), 11);
    for (const auto& h : r.headers.entries()) res->insert(h.name, h.value);
    res->keep_alive(keep_alive_);
    res->chunked(true);
    auto sr = std::make_shared<bhttp::response_serializer<bhttp::empty_body>>(*res);
    bhttp::async_write_header(stream_, *sr, [self = shared_from_this(), res, sr](beast::error_code ec, std::size_t) {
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
    auto pulled = stream_body_->pull();
    switch (pulled.state) {
      case BodyStream::State::Chunk: {
        auto chunk = std::make_shared<std::string>(std::move(pulled.chunk));
        if (chunk->empty()) return pump();  // an empty chunk would end the body
        asio::async_write(stream_, bhttp::make_chunk(asio::buffer(*chunk)),
                          [self = shared_from_this(), chunk](beast::error_code ec, std::size_t) {
                            if (ec) return self->abort_stream();
                            self->pump();
                          });
        return;
      }
      case BodyStream::State::Empty:
        // The wake holds the connection alive: while the producer is quiet no socket
        // operation does. cancel() drops it when the connection goes away.
        stream_body_->on_ready([self = shared_from_this()] {
          asio::post(self->stream_.get_executor(), [self] { self->pump(); });
        });
        return;
      case BodyStream::State::Finished: {
        stream_body_.reset();
        asio::async_write(stream_, bhttp::make_chunk_last(),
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
    shutdown();
  }

  void after_write(beast::error_code ec) {
    request_.reset();
    if (ec || !keep_alive_) return shutdown();
    read();
  }

  void shutdown() {
    if (auto r = request_.lock()) r->stop.request_stop();
    if (stream_body_) stream_body_->cancel();
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.close();
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  std::shared_ptr<const Service> service_;
  std::size_t body_limit_;
  std::optional<std::string> peer_;  // the client address of the socket, when it has one
  bool keep_alive_ = false;
  bool head_ = false;
  std::weak_ptr<Request> request_;
  std::shared_ptr<BodyStream> stream_body_;
};

}  // namespace

struct NetworkThreads::Impl {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  std::vector<std::thread> threads;
  std::once_flag stopped;
};

NetworkThreads::NetworkThreads(std::size_t threads) : impl_(std::make_unique<Impl>()) {
  for (std::size_t i = 0; i < std::max<std::size_t>(1, threads); ++i)
    impl_->threads.emplace_back([io = &impl_->io] { io->run(); });
}

NetworkThreads::~NetworkThreads() { stop(); }

void NetworkThreads::stop() {
  std::call_once(impl_->stopped, [this] {
    impl_->work.reset();
    impl_->io.stop();
    for (auto& t : impl_->threads) t.join();
  });
}

// Held by shared pointer: the pending accept keeps it alive, so closing it from the
// network threads after the Listener object is gone stays safe. It does not hold the
// network threads (whose loop holds it): their owner keeps them for the listener's life.
struct Listener::Impl : std::enable_shared_from_this<Listener::Impl> {
  explicit Impl(asio::io_context& io) : io(io), acceptor(io) {}

  asio::io_context& io;
  tcp::acceptor acceptor;
  std::shared_ptr<const Service> service;
  ListenerOptions options;
  std::mutex mu;
  std::list<std::weak_ptr<Connection>> connections;
  std::atomic<bool> stopped{false};

  void accept() {
    acceptor.async_accept(asio::make_strand(io), [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
      if (ec) {
        if (ec == asio::error::operation_aborted || !self->acceptor.is_open()) return;
        return self->accept();
      }
      socket.set_option(tcp::no_delay(true));
      auto c = std::make_shared<Connection>(std::move(socket), self->service, self->options.body_limit);
      {
        std::lock_guard lock(self->mu);
        self->connections.remove_if([](const auto& w) { return w.expired(); });
        self->connections.push_back(c);
      }
      c->start();
      self->accept();
    });
  }
};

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
  impl->options = options;

  boost::system::error_code ec;
  const auto ip = asio::ip::make_address(options.address == "localhost" ? "127.0.0.1" : options.address, ec);
  const tcp::endpoint endpoint(ip, options.port);
  impl->acceptor.open(endpoint.protocol(), ec);
  if (!ec) impl->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(endpoint, ec);
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    return std::unexpected(
        AppError::make(500, "listen_failed", "couldn't listen on " + options.address + ": " + ec.message()));
  }
  impl->accept();
  return std::unique_ptr<Listener>(new Listener(std::move(impl)));
}

std::uint16_t Listener::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string Listener::address() const {
  const auto ep = impl_->acceptor.local_endpoint();
  const auto ip = ep.address();
  return (ip.is_v6() ? "[" + ip.to_string() + "]" : ip.to_string()) + ":" + std::to_string(ep.port());
}

void Listener::stop() {
  if (!impl_ || impl_->stopped.exchange(true)) return;
  asio::post(impl_->io, [impl = impl_] {
    beast::error_code ec;
    impl->acceptor.close(ec);
  });
  std::lock_guard lock(impl_->mu);
  for (auto& w : impl_->connections)
    if (auto c = w.lock()) c->close();
}

}  // namespace rux::http
