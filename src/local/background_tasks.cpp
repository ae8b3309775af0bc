#include "local/background_tasks.hpp"

namespace rux::local {

BackgroundTasks::~BackgroundTasks() { stop(); }

void BackgroundTasks::spawn(std::string name, std::function<void(std::stop_token)> body) {
  std::lock_guard lock(mu_);
  if (stopped_) return;
  tasks_.emplace_back(std::move(name), std::thread([body = std::move(body), signal = shutdown_.get_token()] {
                        body(signal);
                      }));
}

void BackgroundTasks::stop() {
  std::vector<std::pair<std::string, std::thread>> tasks;
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
    tasks.swap(tasks_);
  }
  shutdown_.request_stop();
  for (auto& [name, thread] : tasks)
    if (thread.joinable()) thread.join();
}

std::vector<std::string> BackgroundTasks::names() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (const auto& task : tasks_) out.push_back(task.first);
  return out;
}

}  // namespace rux::local
