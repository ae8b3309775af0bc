#include "local/app_commands.hpp"

#include "base/json_writer.hpp"
#include "local/bridge.hpp"
#include "local/provider_key.hpp"
#include "local/settings.hpp"
#include "local/task_pool.hpp"
#include "local/updater.hpp"

namespace rux::local {

AppCommands::AppCommands(std::shared_ptr<Local> local, std::shared_ptr<Updater> updater, std::shared_ptr<TaskPool> pool,
                         std::function<void()> restart)
    : local_(std::move(local)), updater_(std::move(updater)), pool_(std::move(pool)), restart_(std::move(restart)) {}

bool AppCommands::dispatch(CommandCall& call) {
  using Handler = void (*)(Local&, CommandCall&);
  const auto on_pool = [&](Handler handler) {
    pool_->spawn([local = local_, call, handler]() mutable { handler(*local, call); });
    return true;
  };
  const std::string& name = call.name;
  if (name == "local_request") {
    local_request(local_, call, pool_);
    return true;
  }
  if (name == "local_request_body") {
    local_request_body(*local_, call);
    return true;
  }
  if (name == "local_request_end") {
    local_request_end(*local_, call);
    return true;
  }
  if (name == "local_request_cancel") {
    local_request_cancel(*local_, call);
    return true;
  }
  if (name == "local_settings_get") return on_pool(local_settings_get);
  if (name == "local_settings_set") return on_pool(local_settings_set);
  if (name == "local_provider_key_set") return on_pool(local_provider_key_set);
  if (name == "local_provider_test") return on_pool(local_provider_test);
  if (name == "update_check" && updater_) {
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
  if (name == "update_install" && updater_) {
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

}  // namespace rux::local
