#include "fake_model_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include <boost/json.hpp>

namespace rux::fake_model {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string_view reason_of(std::uint16_t status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 529: return "Site Overloaded";
    default: return "Status";
  }
}

std::string error_body(std::string_view type, std::string_view message) {
  boost::json::object error;
  error["type"] = type;
  error["message"] = message;
  boost::json::object body;
  body["type"] = "error";
  body["error"] = std::move(error);
  return boost::json::serialize(body);
}

// What is wrong with a request, or nothing. A wrong key is answered apart (401).
std::optional<std::string> shape_fault(const RecordedRequest& r) {
  if (r.method != "POST" || r.target != "/v1/messages") return "expected POST /v1/messages, got " + r.method + " " + r.target;
  if (r.header("anthropic-version") != "2023-06-01") return std::string("anthropic-version must be 2023-06-01");
  const auto type = r.header("content-type");
  if (!type || !type->starts_with("application/json")) return std::string("content-type must be application/json");
  if (r.header("accept") != "text/event-stream") return std::string("accept must be text/event-stream");
  if (const auto beta = r.header("anthropic-beta")) {
    if (beta->empty() || beta->find(' ') != std::string::npos || beta->front() == ',' || beta->back() == ',' ||
        beta->find(",,") != std::string::npos) {
      return "anthropic-beta is malformed: " + *beta;
    }
  }
  boost::system::error_code ec;
  const boost::json::value body = boost::json::parse(r.body, ec);
  if (ec || !body.is_object()) return std::string("the body is not a JSON object");
  const auto* stream = body.as_object().if_contains("stream");
  if (stream == nullptr || !stream->is_bool() || !stream->as_bool()) return std::string("stream must be true");
  return std::nullopt;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (n == name) return v;
  }
  return std::nullopt;
}

FakeModelServer::FakeModelServer(std::string api_key) : api_key_(std::move(api_key)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("fake model: socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 64) != 0) {
    throw std::runtime_error("fake model: bind failed");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

FakeModelServer::~FakeModelServer() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    for (const int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  changed_.notify_all();
  ::shutdown(listen_fd_, SHUT_RDWR);
  acceptor_.join();
  ::close(listen_fd_);
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mu_);
    workers.swap(workers_);
  }
  for (std::thread& t : workers) t.join();
}

std::string FakeModelServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeModelServer::push(Reply reply) {
  std::lock_guard lock(mu_);
  replies_.push_back(std::move(reply));
}

void FakeModelServer::set_default(Reply reply) {
  std::lock_guard lock(mu_);
  default_reply_ = std::move(reply);
}

std::vector<RecordedRequest> FakeModelServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void FakeModelServer::hold(std::size_t n) {
  std::lock_guard lock(mu_);
  hold_at_ = n;
  held_ = false;
  released_ = false;
}

void FakeModelServer::wait_held() {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return held_ || stopping_; });
}

void FakeModelServer::release() {
  {
    std::lock_guard lock(mu_);
    released_ = true;
  }
  changed_.notify_all();
}

bool FakeModelServer::wait_released() {
  std::unique_lock lock(mu_);
  held_ = true;
  changed_.notify_all();
  changed_.wait(lock, [&] { return released_ || stopping_; });
  held_ = false;
  hold_at_.reset();
  return !stopping_;
}

void FakeModelServer::accept_loop() {
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    std::lock_guard lock(mu_);
    if (fd < 0 || stopping_) {
      if (fd >= 0) ::close(fd);
      return;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    open_fds_.push_back(fd);
    workers_.emplace_back([this, fd] {
      serve(fd);
      std::lock_guard done(mu_);
      open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
      ::close(fd);
    });
  }
}

void FakeModelServer::serve(int fd) {
  std::string in;
  char buffer[16384];
  std::size_t head_end = std::string::npos;
  while ((head_end = in.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    in.append(buffer, static_cast<std::size_t>(n));
  }
  RecordedRequest request;
  std::string_view head(in.data(), head_end);
  std::size_t line_end = head.find("\r\n");
  const std::string_view request_line = head.substr(0, line_end);
  const std::size_t sp1 = request_line.find(' ');
  const std::size_t sp2 = request_line.find(' ', sp1 + 1);
  request.method = std::string(request_line.substr(0, sp1));
  request.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
  std::size_t content_length = 0;
  std::optional<std::string> key;
  while (line_end != std::string_view::npos) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string_view line = head.substr(start, line_end == std::string_view::npos ? head.size() - start : line_end - start);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name = lower(line.substr(0, colon));
    std::string value(trim(line.substr(colon + 1)));
    if (name == "content-length") content_length = std::stoul(value);
    if (name == "x-api-key") {
      key = std::move(value);
      continue;
    }
    request.headers.emplace_back(std::move(name), std::move(value));
  }
  std::string body = in.substr(head_end + 4);
  while (body.size() < content_length) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    body.append(buffer, static_cast<std::size_t>(n));
  }
  request.body = std::move(body);
  request.key_matched = key == api_key_;

  std::optional<Reply> reply;
  if (request.method != "POST" || request.target != "/v1/messages") {
    reply = error_reply(404, "not_found_error", "expected POST /v1/messages");
  } else if (!request.key_matched) {
    reply = error_reply(401, "authentication_error", "invalid x-api-key");
  } else if (const auto fault = shape_fault(request)) {
    reply = error_reply(400, "invalid_request_error", *fault);
  }
  {
    std::lock_guard lock(mu_);
    requests_.push_back(std::move(request));
    if (!reply) {
      if (!replies_.empty()) {
        reply = std::move(replies_.front());
        replies_.pop_front();
      } else if (default_reply_) {
        reply = *default_reply_;
      } else {
        reply = error_reply(500, "api_error", "no reply scripted");
      }
    }
  }
  answer(fd, *reply);
}

void FakeModelServer::answer(int fd, const Reply& reply) {
  std::optional<std::size_t> hold_at;
  {
    std::lock_guard lock(mu_);
    hold_at = hold_at_;
  }
  if (reply.no_answer) {
    wait_released();
    return;
  }
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + std::string(reason_of(reply.status)) + "\r\n";
  head += "content-type: " + reply.content_type + "\r\n";
  for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
  head += "connection: close\r\n\r\n";
  if (!send_all(fd, head)) return;
  for (std::size_t i = 0; i < reply.pieces.size(); ++i) {
    if (hold_at == i && !wait_released()) return;
    if (!send_all(fd, reply.pieces[i])) return;
  }
  if (hold_at && *hold_at >= reply.pieces.size() && !wait_released()) return;
  if (reply.stall_after) wait_released();
}

// --- building replies ------------------------------------------------------------------

std::string sse(std::string_view json) {
  const boost::json::value v = boost::json::parse(json);
  std::string out = "event: ";
  out += v.as_object().at("type").as_string();
  out += "\ndata: ";
  out += json;
  out += "\n\n";
  return out;
}

std::vector<std::string> text_events(const std::vector<std::string>& text_pieces, std::string_view stop_reason) {
  std::vector<std::string> events;
  events.push_back(sse(
      R"({"type":"message_start","message":{"id":"msg_fake","type":"message","role":"assistant","model":"claude-sonnet-5-5","content":[],"stop_reason":null,"usage":{"input_tokens":12,"output_tokens":1}}})"));
  events.push_back(sse(R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})"));
  events.push_back(sse(R"({"type":"ping"})"));
  for (const std::string& piece : text_pieces) {
    boost::json::object delta;
    delta["type"] = "text_delta";
    delta["text"] = piece;
    boost::json::object event;
    event["type"] = "content_block_delta";
    event["index"] = 0;
    event["delta"] = std::move(delta);
    events.push_back(sse(boost::json::serialize(event)));
  }
  events.push_back(sse(R"({"type":"content_block_stop","index":0})"));
  events.push_back(sse(R"({"type":"message_delta","delta":{"stop_reason":")" + std::string(stop_reason) +
                       R"(","stop_sequence":null},"usage":{"output_tokens":7}})"));
  events.push_back(sse(R"({"type":"message_stop"})"));
  return events;
}

Reply text_reply(const std::vector<std::string>& text_pieces, std::string_view stop_reason) {
  Reply r;
  r.pieces = text_events(text_pieces, stop_reason);
  return r;
}

Reply error_reply(std::uint16_t status, std::string_view type, std::string_view message,
                  std::vector<std::pair<std::string, std::string>> headers) {
  return raw_reply(status, "application/json", error_body(type, message), std::move(headers));
}

Reply raw_reply(std::uint16_t status, std::string_view content_type, std::string body,
                std::vector<std::pair<std::string, std::string>> headers) {
  Reply r;
  r.status = status;
  r.content_type = std::string(content_type);
  r.headers = std::move(headers);
  r.headers.emplace_back("content-length", std::to_string(body.size()));
  r.pieces.push_back(std::move(body));
  return r;
}

std::vector<std::string> split_every(const std::vector<std::string>& events, std::size_t size) {
  std::string all;
  for (const std::string& e : events) all += e;
  std::vector<std::string> out;
  for (std::size_t i = 0; i < all.size(); i += size) out.push_back(all.substr(i, size));
  return out;
}

std::vector<std::string> with_crlf(const std::vector<std::string>& events) {
  std::vector<std::string> out;
  for (const std::string& e : events) {
    std::string converted;
    for (const char c : e) {
      if (c == '\n') converted += '\r';
      converted += c;
    }
    out.push_back(std::move(converted));
  }
  return out;
}

}  // namespace rux::fake_model
