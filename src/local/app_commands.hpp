// The program's own commands, as the window shell's dispatcher for bare command names:
// the request bridge (bridge.hpp), the settings and provider-key commands (settings.hpp),
// the provider test (provider_key.hpp) and the two update commands. Any other name,
// `local_probe_report` among them, is not recognised, and the router answers it with the
// command-not-found text.
//
// `local_request_body`, `local_request_end` and `local_request_cancel` answer on the
// calling thread (none of them waits); the others run on the task pool.
#pragma once

#include <functional>
#include <memory>

#include "local/commands.hpp"

namespace rux::local {

struct Local;
class TaskPool;
class Updater;

class AppCommands final : public CommandDispatcher {
 public:
  // `restart` runs after a successful install: it ends the window and starts the
  // program again. `updater` may be null where no updates are offered.
  AppCommands(std::shared_ptr<Local> local, std::shared_ptr<Updater> updater, std::shared_ptr<TaskPool> pool,
              std::function<void()> restart);
  bool dispatch(CommandCall& call) override;

 private:
  std::shared_ptr<Local> local_;
  std::shared_ptr<Updater> updater_;
  std::shared_ptr<TaskPool> pool_;
  std::function<void()> restart_;
};

}  // namespace rux::local
