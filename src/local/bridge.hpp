// The command bridge: the four commands through which the front end sends API requests
// into the in-process router (`local_request`, `local_request_body`, `local_request_end`,
// `local_request_cancel`), the table of requests in flight that ties them together, and
// the start gate every request passes.
//
// One request, from the page's side:
//
//   local_request ──> registered ──(body true)──> chunks via local_request_body
//        │                 │                          │ local_request_end
//        │                 └──(body false)───────┐    v
//        │                                       └─> answering: head, chunks, end|error
//        └─ refused: the call's own error, no id taken        │
//   local_request_cancel at any time: nothing more is sent ───┴─> gone (entry removed)
//
// Ids count from 0 in each process. The router takes whole request bodies (as it does
// from the network listener), so the chunks are gathered as they arrive, up to the
// route's body limit, and the router is called when the body is complete; no chunk ever
// waits unread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "local/commands.hpp"

namespace rux {
class ModelClient;
namespace http {
class Service;
}
}  // namespace rux

namespace rux::local {

class SecureStorage;
class StartGate;
struct LocalMode;
class TaskPool;
class BodySender;

struct InFlightRequest {
  std::stop_source cancel;
  // Present while the request takes body chunks.
  std::shared_ptr<BodySender> body_sender;
  // Callbacks on `cancel` that live as long as the entry.
  std::vector<std::shared_ptr<void>> keep;
};

// The requests in flight, by id. Each operation holds the lock for one change only; what
// it takes out of the table is dropped after the lock is let go.
class RequestTable {
 public:
  void insert(std::uint32_t id, InFlightRequest entry);
  void remove(std::uint32_t id);
  // A copy of the request's sending end; none when it takes no body (any more).
  [[nodiscard]] std::shared_ptr<BodySender> body_sender(std::uint32_t id) const;
  void end_body(std::uint32_t id);
  void cancel(std::uint32_t id);
  [[nodiscard]] std::size_t size() const;
  // Blocking: until no request is in flight.
  void wait_empty() const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable emptied_;
  std::unordered_map<std::uint32_t, InFlightRequest> entries_;
};

// The start gate: the running service as the runner uses it (the guard, the owner's
// session and the router, see runner.hpp), or the text "the Local organisation didn't
// start: " and the cause. Blocking; one start runs at a time and a failed one is run
// again by the next caller.
using EnsureStarted = std::function<std::expected<std::shared_ptr<const http::Service>, std::string>()>;

// The shell-wide state of the program's commands: one per process.
struct Local {
  std::filesystem::path data_root;
  std::filesystem::path settings_path;  // data_root / "settings.json"
  std::shared_ptr<SecureStorage> secure_storage;
  std::shared_ptr<RequestTable> requests = std::make_shared<RequestTable>();
  std::atomic<std::uint32_t> next_request_id{0};
  std::mutex settings_lock;  // serialises the settings and key commands
  EnsureStarted ensure_started;
  // Hands a new model client to the running service; does nothing while none runs.
  std::function<void(std::shared_ptr<const ModelClient>)> install_model_client;
  // The provider test's limit on its whole request.
  std::chrono::milliseconds provider_test_timeout{15'000};
  // The started service as the network sees it without the launch key (the router
  // behind the start gate); none where no start gate is wired.
  std::shared_ptr<const http::Service> plain_service;
};

// Opens the Local organisation with the model client of the current settings.
using OpenLocalMode =
    std::function<std::expected<std::shared_ptr<LocalMode>, std::string>(std::shared_ptr<const ModelClient>)>;

// `Local` for a data root: the settings file in it, the given credential store, and the
// start gate over `open`, whose started service the runner wraps once.
[[nodiscard]] std::shared_ptr<Local> make_local(std::filesystem::path data_root, std::shared_ptr<SecureStorage> storage,
                                                OpenLocalMode open);

// The runner's service behind the start gate, for `rux serve`'s launch key: a request
// waits for the start; a failed start answers 503 `unavailable` with its cause.
[[nodiscard]] std::shared_ptr<const http::Service> started_owner_requests(std::shared_ptr<Local> local);

// The commands. Each answers through `call.reply`.
void local_request(const std::shared_ptr<Local>& local, CommandCall& call, const std::shared_ptr<TaskPool>& pool);
void local_request_body(Local& local, CommandCall& call);
void local_request_end(Local& local, CommandCall& call);
void local_request_cancel(Local& local, CommandCall& call);

// The request id of a `rux-request` header: decimal digits with one optional leading
// "+", in the unsigned 32-bit range; nothing else.
[[nodiscard]] std::optional<std::uint32_t> parse_request_id(std::string_view text);

// `rux bridge`: reads one JSON command a line from `in` and writes every answer and
// channel message as one JSON line to `out` (see the README). Returns at the end of the
// input once every call has been answered and every request has ended.
void run_command_lines(std::FILE* in, std::FILE* out, const CommandRouter& router, const Local& local);

}  // namespace rux::local
