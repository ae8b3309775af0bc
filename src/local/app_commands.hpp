// The program's own commands, as the window shell's dispatcher for bare command names.
//
// Built here: a first `local_request` that carries one API request into the
// in-process router and streams the answer back on the page's channel (head, body
// chunks of at most 1 MiB, end or error), and the two update commands. Request bodies
// (`local_request_body`, `local_request_end`), cancellation, the start gate and the
// owner's session belong to the full bridge, which replaces `local_request` here; until
// then every other command of the program's manifest is answered as not found.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "local/commands.hpp"

namespace rux::http {
class Service;
}

namespace rux::local {

class TaskPool;
class Updater;

// The running service's router, or why the service could not start.
using ServiceProvider = std::function<std::expected<std::shared_ptr<const http::Service>, std::string>()>;

class AppCommands final : public CommandDispatcher {
 public:
  // `restart` runs after a successful install: it ends the window and starts the
  // program again.
  AppCommands(ServiceProvider service, std::shared_ptr<Updater> updater, std::shared_ptr<TaskPool> pool,
              std::function<void()> restart);
  bool dispatch(CommandCall& call) override;

 private:
  void local_request(CommandCall& call);

  ServiceProvider service_;
  std::shared_ptr<Updater> updater_;
  std::shared_ptr<TaskPool> pool_;
  std::function<void()> restart_;
  std::shared_ptr<std::atomic<std::uint32_t>> next_request_id_ = std::make_shared<std::atomic<std::uint32_t>>(0);
};

// Runs one request through `service` and sends its answer on `channel`. Blocking.
void run_bridged_request(const http::Service& service, std::string method, std::string target,
                         std::vector<std::pair<std::string, std::string>> headers, Channel& channel);

}  // namespace rux::local
