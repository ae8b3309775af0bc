#include "local/app_commands.hpp"

#include <condition_variable>
#include <exception>
#include <future>

#include "api/http/service.hpp"
#include "base/json_writer.hpp"
#include "local/app_context.hpp"
#include "local/task_pool.hpp"
#include "local/updater.hpp"

namespace rux::local {

namespace {

constexpr std::size_t kChunkBytes = 1u << 20;

bool is_token_char(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_token_char); }

bool is_header_value(std::string_view v) {
  return std::all_of(v.begin(), v.end(), [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

std::string head_message(const http::Response& response) {
  std::string json = R"({"event":"head","status":)";
  json += std::to_string(response.status);
  json += R"(,"headers":[)";
  bool first = true;
  for (const auto& h : response.headers.entries()) {
    if (!is_header_value(h.value)) continue;
    if (!first) json += ',';
    first = false;
    json += '[';
    append_json_string(json, h.name);
    json += ',';
    append_json_string(json, h.value);
    json += ']';
  }
  json += "]}";
  return json;
}

std::string error_message(std::string_view text) {
  std::string json = R"({"event":"error","message":)";
  append_json_string(json, text);
  json += '}';
  return json;
}

bool send_body(Channel& channel, std::string_view data) {
  while (!data.empty()) {
    const auto piece = data.substr(0, kChunkBytes);
    if (!channel.send_bytes(std::string(piece))) return false;
    data.remove_prefix(piece.size());
  }
  return true;
}

}  // namespace

void run_bridged_request(const http::Service& service, std::string method, std::string target,
                         std::vector<std::pair<std::string, std::string>> headers, Channel& channel) {
  auto request = http::Request::make(std::move(method), target);
  for (const auto& [name, value] : headers) request->headers.add_any_case(name, value);
  // The page's own claims about who it is do not count: the shell knows the origin.
  request->headers.remove("cookie");
  request->headers.set("origin", kAppOrigin);

  std::promise<http::detail::Pending::Outcome> done;
  auto outcome_future = done.get_future();
  service.call(*request).deliver([&done](http::detail::Pending::Outcome o) { done.set_value(std::move(o)); });
  auto outcome = outcome_future.get();
  auto* response = std::get_if<http::Response>(&outcome);
  if (!response) {
    (void)channel.send_json(error_message("an internal error occurred"));
    return;
  }
  if (!channel.send_json(head_message(*response))) return;
  if (!response->stream) {
    if (!send_body(channel, response->body)) {
      (void)channel.send_json(error_message("the answer could not be sent"));
      return;
    }
    (void)channel.send_json(R"({"event":"end"})");
    return;
  }
  auto& stream = *response->stream;
  std::mutex mu;
  std::condition_variable ready;
  for (;;) {
    auto pulled = stream.pull();
    switch (pulled.state) {
      case http::BodyStream::State::Chunk:
        if (!send_body(channel, pulled.chunk)) {
          stream.cancel();
          (void)channel.send_json(error_message("the answer could not be sent"));
          return;
        }
        break;
      case http::BodyStream::State::Finished:
        (void)channel.send_json(R"({"event":"end"})");
        return;
      case http::BodyStream::State::Failed:
        (void)channel.send_json(error_message(pulled.chunk));
        return;
      case http::BodyStream::State::Empty: {
        bool woken = false;
        stream.on_ready([&] {
          std::lock_guard lock(mu);
          woken = true;
          ready.notify_one();
        });
        std::unique_lock lock(mu);
        ready.wait(lock, [&] { return woken; });
        break;
      }
    }
  }
}

AppCommands::AppCommands(ServiceProvider service, std::shared_ptr<Updater> updater, std::shared_ptr<TaskPool> pool,
                         std::function<void()> restart)
    : service_(std::move(service)), updater_(std::move(updater)), pool_(std::move(pool)), restart_(std::move(restart)) {}

bool AppCommands::dispatch(CommandCall& call) {
  if (call.name == "local_request") {
    local_request(call);
    return true;
  }
  if (call.name == "update_check") {
    pool_->spawn([updater = updater_, reply = call.reply] {
      auto found = updater->check();
      if (!found) return reply->reject(found.error());
      if (!*found) return reply->resolve("null");
      std::string json = R"({"version":)";
      append_json_string(json, **found);
      reply->resolve(json + "}");
    });
    return true;
  }
  if (call.name == "update_install") {
    pool_->spawn([updater = updater_, reply = call.reply, restart = restart_] {
      auto installed = updater->install();
      if (!installed) return reply->reject(installed.error());
      // The program restarts; the page's call is never answered.
      if (restart) restart();
    });
    return true;
  }
  return false;
}

void AppCommands::local_request(CommandCall& call) {
  auto method = call.string_arg("method");
  if (!method) return;
  auto path = call.string_arg("path");
  if (!path) return;
  std::vector<std::pair<std::string, std::string>> headers;
  if (const auto* h = call.args.if_contains("headers")) {
    const auto* list = h->if_array();
    if (!list) return call.reject_arg("headers", "expected a list of name and value pairs");
    for (const auto& pair : *list) {
      const auto* a = pair.if_array();
      if (!a || a->size() != 2 || !(*a)[0].is_string() || !(*a)[1].is_string()) {
        return call.reject_arg("headers", "expected a list of name and value pairs");
      }
      headers.emplace_back(std::string((*a)[0].as_string()), std::string((*a)[1].as_string()));
    }
  }
  if (const auto* b = call.args.if_contains("body"); b && !b->is_bool()) return call.reject_arg("body", "expected a boolean");
  if (const auto* b = call.args.if_contains("body"); b && b->as_bool()) {
    return call.reply->reject("request bodies are not carried yet");
  }
  auto channel = call.channel_arg("onResponse");
  if (!channel) return;
  if (!is_token(*method)) return call.reply->reject("invalid HTTP method");
  for (const auto& [name, value] : headers) {
    if (!is_token(name) || !is_header_value(value)) return call.reply->reject("invalid HTTP header");
  }
  pool_->spawn([provider = service_, ids = next_request_id_, reply = call.reply, method = std::move(*method), path = std::move(*path),
                headers = std::move(headers), channel = std::move(channel)]() mutable {
    // Waiting for the service happens here, never on the window's thread.
    auto service = provider();
    if (!service) return reply->reject(service.error());
    const std::uint32_t id = ids->fetch_add(1);
    reply->resolve(std::to_string(id));
    run_bridged_request(**service, std::move(method), std::move(path), std::move(headers), *channel);
  });
}

}  // namespace rux::local
