#include "local/bridge.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

#include <boost/json.hpp>

#include "api/http/error_body.hpp"
#include "api/http/json_body.hpp"
#include "api/http/request.hpp"
#include "api/http/service.hpp"
#include "base/app_error.hpp"
#include "base/crypto.hpp"
#include "base/json_writer.hpp"
#include "local/local_mode.hpp"
#include "local/provider_key.hpp"
#include "local/runner.hpp"
#include "local/start_gate.hpp"
#include "local/task_pool.hpp"

namespace rux::local {

// ---------------------------------------------------------------------------------------
// The request body: chunks gathered in arrival order until every sending end is gone.

namespace {

// The receiving end. `complete` runs once: with the gathered body, with none when the
// body outgrew its limit, or not at all when the request was cancelled first.
class BodyGather {
 public:
  using Complete = std::function<void(std::optional<std::string>)>;
  BodyGather(std::size_t limit, Complete complete) : limit_(limit), complete_(std::move(complete)) {}

  bool add(std::string_view chunk) {
    std::lock_guard lock(mu_);
    if (closed_ || overflow_) return false;
    if (chunk.size() > limit_ - body_.size()) {
      // Past the route's limit the body is dropped and the request is answered 413.
      overflow_ = true;
      body_.clear();
      body_.shrink_to_fit();
      return false;
    }
    body_.append(chunk);
    return true;
  }

  void senders_gone() {
    Complete complete;
    std::optional<std::string> body;
    {
      std::lock_guard lock(mu_);
      if (closed_) return;
      closed_ = true;
      complete = std::move(complete_);
      if (!overflow_) body = std::move(body_);
    }
    complete(std::move(body));
  }

  // True when the body was still open.
  bool cancelled() {
    Complete dropped;
    std::lock_guard lock(mu_);
    const bool was_open = !closed_;
    closed_ = true;
    dropped = std::move(complete_);
    return was_open;
  }

 private:
  std::mutex mu_;
  const std::size_t limit_;
  Complete complete_;
  std::string body_;
  bool overflow_ = false;
  bool closed_ = false;
};

}  // namespace

// The one sending end; the table and each chunk call share it, and the body is complete
// when the last of them lets it go.
class BodySender {
 public:
  explicit BodySender(std::shared_ptr<BodyGather> gather) : gather_(std::move(gather)) {}
  ~BodySender() { gather_->senders_gone(); }
  BodySender(const BodySender&) = delete;
  BodySender& operator=(const BodySender&) = delete;
  [[nodiscard]] bool send(std::string_view chunk) { return gather_->add(chunk); }

 private:
  std::shared_ptr<BodyGather> gather_;
};

// ---------------------------------------------------------------------------------------
// The table.

void RequestTable::insert(std::uint32_t id, InFlightRequest entry) {
  InFlightRequest replaced;
  std::lock_guard lock(mu_);
  auto [it, fresh] = entries_.try_emplace(id);
  replaced = std::exchange(it->second, std::move(entry));
  // `replaced` goes after the lock (declared first, destroyed last).
}

void RequestTable::remove(std::uint32_t id) {
  std::optional<InFlightRequest> removed;
  {
    std::lock_guard lock(mu_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return;
    removed = std::move(it->second);
    entries_.erase(it);
    if (entries_.empty()) emptied_.notify_all();
  }
}

std::shared_ptr<BodySender> RequestTable::body_sender(std::uint32_t id) const {
  std::lock_guard lock(mu_);
  auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : it->second.body_sender;
}

void RequestTable::end_body(std::uint32_t id) {
  std::shared_ptr<BodySender> dropped;
  std::lock_guard lock(mu_);
  if (auto it = entries_.find(id); it != entries_.end()) dropped = std::move(it->second.body_sender);
}

void RequestTable::cancel(std::uint32_t id) {
  std::shared_ptr<BodySender> dropped;
  std::lock_guard lock(mu_);
  if (auto it = entries_.find(id); it != entries_.end()) {
    it->second.cancel.request_stop();
    dropped = std::move(it->second.body_sender);
  }
}

std::size_t RequestTable::size() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

void RequestTable::wait_empty() const {
  std::unique_lock lock(mu_);
  emptied_.wait(lock, [&] { return entries_.empty(); });
}

// ---------------------------------------------------------------------------------------
// The commands.

namespace {

bool is_token_char(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_token_char); }

bool is_header_value(std::string_view v) {
  return std::all_of(v.begin(), v.end(), [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

// A request target: visible ASCII without spaces.
bool is_target(std::string_view t) {
  return std::all_of(t.begin(), t.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

// An answer that exists before any router runs (a body past its limit).
class FixedAnswer final : public http::Service {
 public:
  explicit FixedAnswer(http::Response r) : response_(std::move(r)) {}
  http::Answer call(http::Request&) const override { return response_; }

 private:
  http::Response response_;
};

}  // namespace

std::optional<std::uint32_t> parse_request_id(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint32_t id = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return id;
}

void local_request(const std::shared_ptr<Local>& local, CommandCall& call, const std::shared_ptr<TaskPool>& pool) {
  auto method = call.string_arg("method");
  if (!method) return;
  auto path = call.string_arg("path");
  if (!path) return;
  const auto* h = call.args.if_contains("headers");
  if (!h) return call.reject_arg("headers", "missing required key headers");
  std::vector<std::pair<std::string, std::string>> headers;
  const auto* list = h->if_array();
  if (!list) return call.reject_arg("headers", "expected a list of name and value pairs");
  for (const auto& pair : *list) {
    const auto* a = pair.if_array();
    if (!a || a->size() != 2 || !(*a)[0].is_string() || !(*a)[1].is_string()) {
      return call.reject_arg("headers", "expected a list of name and value pairs");
    }
    headers.emplace_back(std::string((*a)[0].as_string()), std::string((*a)[1].as_string()));
  }
  auto has_body = call.bool_arg("body");
  if (!has_body) return;
  auto channel = call.channel_arg("onResponse");
  if (!channel) return;
  // Answered at once, even while the service is starting or failing to start.
  if (path->size() < 4 || !path->starts_with("/v1/")) return call.reply->reject(*path + " is not an API path");

  pool->spawn([local, pool, reply = call.reply, method = std::move(*method), path = std::move(*path),
               headers = std::move(headers), body = *has_body, channel = std::move(channel)]() mutable {
    auto owner = local->ensure_started();
    if (!owner) return reply->reject(owner.error());
    if (!is_token(method)) return reply->reject("invalid HTTP method");
    if (!is_target(path)) return reply->reject("invalid uri character");
    auto request = http::Request::make(std::move(method), path);
    for (const auto& [name, value] : headers) {
      if (!is_token(name)) return reply->reject("invalid HTTP header name");
      if (!is_header_value(value)) return reply->reject("failed to parse header value");
      request->headers.add_any_case(name, value);
    }
    // No step below fails: the id is taken only by a request that runs.
    InFlightRequest entry;
    // The bridge's cancel also tells the handler's long work to stop.
    entry.keep.push_back(std::make_shared<std::stop_callback<std::function<void()>>>(
        entry.cancel.get_token(), std::function<void()>([weak = std::weak_ptr<http::Request>(request)] {
          if (auto r = weak.lock()) r->stop.request_stop();
        })));
    const std::uint32_t id = local->next_request_id.fetch_add(1);
    channel->bind_request(id);
    const std::stop_token cancel = entry.cancel.get_token();
    auto service = *owner;
    if (!body) {
      local->requests->insert(id, std::move(entry));
      run_local_request(std::move(service), std::move(request), std::move(channel), cancel, local->requests, id, pool);
      return reply->resolve(std::to_string(id));
    }
    const std::size_t limit = service->body_limit(request->method, request->path).value_or(http::kJsonBodyLimit);
    auto gather = std::make_shared<BodyGather>(
        limit, [service, request, channel, cancel, requests = local->requests, id,
                pool](std::optional<std::string> gathered) mutable {
          if (cancel.stop_requested()) return requests->remove(id);
          std::shared_ptr<const http::Service> runner = std::move(service);
          if (gathered) {
            request->body = std::move(*gathered);
          } else {
            runner = std::make_shared<FixedAnswer>(http::ErrorBody::to_json(
                body_rejection_to_error(http::BodyRejection::TooLong, "length limit exceeded")));
          }
          run_local_request(std::move(runner), std::move(request), std::move(channel), cancel, std::move(requests), id,
                            std::move(pool));
        });
    // A cancel while the body is open ends the request without a message. The callback
    // runs under the table's lock, so the removal is left to the pool.
    entry.keep.push_back(std::make_shared<std::stop_callback<std::function<void()>>>(
        cancel, std::function<void()>([weak = std::weak_ptr<BodyGather>(gather), requests = local->requests, id, pool] {
          auto g = weak.lock();
          if (g && g->cancelled()) pool->spawn([requests, id] { requests->remove(id); });
        })));
    entry.body_sender = std::make_shared<BodySender>(gather);
    local->requests->insert(id, std::move(entry));
    reply->resolve(std::to_string(id));
  });
}

void local_request_body(Local& local, CommandCall& call) {
  std::optional<std::uint32_t> id;
  for (const auto& [name, value] : call.headers) {
    if (name.size() != 11 || strncasecmp(name.c_str(), "rux-request", 11) != 0) continue;
    if (is_header_value(value)) id = parse_request_id(value);
    break;
  }
  if (!id) return call.reply->reject("the request id is missing");
  if (!call.payload) return call.reply->reject("the chunk must be bytes");
  auto sender = local.requests->body_sender(*id);
  if (!sender || !sender->send(*call.payload)) return call.reply->reject("the request no longer takes a body");
  sender.reset();
  call.reply->resolve("null");
}

void local_request_end(Local& local, CommandCall& call) {
  auto id = call.u32_arg("id");
  if (!id) return;
  local.requests->end_body(*id);
  call.reply->resolve("null");
}

void local_request_cancel(Local& local, CommandCall& call) {
  auto id = call.u32_arg("id");
  if (!id) return;
  local.requests->cancel(*id);
  call.reply->resolve("null");
}


// ---------------------------------------------------------------------------------------
// Wiring.

std::shared_ptr<Local> make_local(std::filesystem::path data_root, std::shared_ptr<SecureStorage> storage,
                                  OpenLocalMode open) {
  auto local = std::make_shared<Local>();
  local->data_root = data_root;
  local->settings_path = data_root / "settings.json";
  local->secure_storage = std::move(storage);
  std::weak_ptr<Local> weak = local;
  // Each start builds the model client from the settings and key as they are then.
  auto gate = std::make_shared<StartGate>([weak, open = std::move(open)] {
    auto l = weak.lock();
    return open(l ? build_model_client(*l) : nullptr);
  });
  struct Wrapped {
    std::mutex mu;
    std::shared_ptr<LocalMode> mode;
    std::shared_ptr<const http::Service> service;
  };
  auto wrapped = std::make_shared<Wrapped>();
  local->ensure_started = [gate, wrapped]() -> std::expected<std::shared_ptr<const http::Service>, std::string> {
    auto mode = gate->ensure_started();
    if (!mode) return std::unexpected(std::string(kStartFailed) + mode.error());
    // One runner service per started mode, so every request shares its session renewal.
    std::lock_guard lock(wrapped->mu);
    if (wrapped->mode != *mode) {
      wrapped->mode = *mode;
      wrapped->service = owner_requests(*mode);
    }
    return wrapped->service;
  };
  local->install_model_client = [gate](std::shared_ptr<const ModelClient> client) {
    if (auto mode = gate->started()) set_model_client(*mode, std::move(client));
  };
  local->plain_service = gate;
  return local;
}

namespace {

class StartedOwnerRequests final : public http::Service {
 public:
  explicit StartedOwnerRequests(std::shared_ptr<Local> local) : local_(std::move(local)) {}
  http::Answer call(http::Request& request) const override {
    auto service = local_->ensure_started();
    if (!service) return http::ErrorBody::to_json(AppError::make(503, "unavailable", service.error()));
    return (*service)->call(request);
  }

 private:
  std::shared_ptr<Local> local_;
};

}  // namespace

std::shared_ptr<const http::Service> started_owner_requests(std::shared_ptr<Local> local) {
  return std::make_shared<StartedOwnerRequests>(std::move(local));
}

// ---------------------------------------------------------------------------------------
// `rux bridge`: the same commands, one JSON line each way.

namespace {

class LineWriter {
 public:
  explicit LineWriter(std::FILE* out) : out_(out) {}
  void line(std::string_view text) {
    std::lock_guard lock(mu_);
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
  }

 private:
  std::mutex mu_;
  std::FILE* out_;
};

// Channel messages as lines, each with the id of the request it answers:
//   {"id":0,"event":"head",...}  {"id":0,"event":"chunk","data":"<base64>"}
//   {"id":0,"event":"end"}       {"id":0,"event":"error","message":...}
class LineChannel final : public Channel {
 public:
  explicit LineChannel(std::shared_ptr<LineWriter> writer) : writer_(std::move(writer)) {}
  void bind_request(std::uint32_t id) override { id_ = id; }
  bool send_json(std::string json) override {
    // Every message is an object: the id goes in front of its first key.
    writer_->line("{\"id\":" + std::to_string(id_.load()) + "," + json.substr(1));
    return true;
  }
  bool send_bytes(std::string bytes) override {
    writer_->line("{\"id\":" + std::to_string(id_.load()) + R"(,"event":"chunk","data":")" + base64_encode(bytes) +
                  "\"}");
    return true;
  }

 private:
  std::shared_ptr<LineWriter> writer_;
  std::atomic<std::uint32_t> id_{0};
};

struct CallsInFlight {
  std::mutex mu;
  std::condition_variable settled;
  std::size_t count = 0;
};

// A call's answer as a line: {"call":<tag>,"ok":<answer>} or {"call":<tag>,"error":<text>}.
class LineReply final : public CommandReply {
 public:
  LineReply(std::shared_ptr<LineWriter> writer, std::string tag, std::shared_ptr<CallsInFlight> calls)
      : writer_(std::move(writer)), tag_(std::move(tag)), calls_(std::move(calls)) {
    std::lock_guard lock(calls_->mu);
    ++calls_->count;
  }
  ~LineReply() override { settle(); }
  void resolve(std::string json) override {
    if (settled_.exchange(true)) return;
    writer_->line("{\"call\":" + tag_ + ",\"ok\":" + json + "}");
    settle();
  }
  void reject(std::string text) override {
    if (settled_.exchange(true)) return;
    std::string line = "{\"call\":" + tag_ + ",\"error\":";
    append_json_string(line, text);
    writer_->line(line + "}");
    settle();
  }

 private:
  void settle() {
    if (counted_.exchange(false)) {
      std::lock_guard lock(calls_->mu);
      --calls_->count;
      calls_->settled.notify_all();
    }
  }
  std::shared_ptr<LineWriter> writer_;
  std::string tag_;
  std::shared_ptr<CallsInFlight> calls_;
  std::atomic<bool> settled_{false};
  std::atomic<bool> counted_{true};
};

}  // namespace

void run_command_lines(std::FILE* in, std::FILE* out, const CommandRouter& router, const Local& local) {
  auto writer = std::make_shared<LineWriter>(out);
  auto calls = std::make_shared<CallsInFlight>();
  std::string line;
  int c = 0;
  while (true) {
    line.clear();
    while ((c = std::fgetc(in)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    if (line.empty() && c == EOF) break;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    boost::system::error_code ec;
    auto message = boost::json::parse(line, ec);
    const auto* object = !ec ? message.if_object() : nullptr;
    const auto* tag = object ? object->if_contains("call") : nullptr;
    const std::string tag_text = tag ? boost::json::serialize(*tag) : "null";
    const auto* cmd = object ? object->if_contains("cmd") : nullptr;
    const auto* args = object ? object->if_contains("args") : nullptr;
    const auto* bytes = object ? object->if_contains("bytes") : nullptr;
    const auto* headers = object ? object->if_contains("headers") : nullptr;
    RawCallParts raw;
    bool valid = cmd && cmd->is_string() && (!args || args->is_object()) && (!bytes || bytes->is_string()) &&
                 (!headers || headers->is_object());
    if (valid && bytes) {
      raw.payload = base64_decode(bytes->as_string());
      valid = raw.payload.has_value();
    }
    if (valid && headers) {
      for (const auto& [name, value] : headers->as_object()) {
        if (!value.is_string()) valid = false;
        if (valid) raw.headers.emplace_back(std::string(name), std::string(value.as_string()));
      }
    }
    auto reply = std::make_shared<LineReply>(writer, tag_text, calls);
    if (!valid) {
      reply->reject("invalid command message");
      continue;
    }
    // The standard input stands where the main window's own page would.
    const std::string key(cmd->as_string());
    router.invoke(Invocation{.key = key, .window_label = "main", .webview_label = "main", .origin = CallOrigin{}},
                  args ? args->as_object() : boost::json::object{},
                  [writer](std::uint64_t) { return std::make_shared<LineChannel>(writer); }, reply, std::move(raw));
  }
  {
    std::unique_lock lock(calls->mu);
    calls->settled.wait(lock, [&] { return calls->count == 0; });
  }
  local.requests->wait_empty();
}

}  // namespace rux::local
