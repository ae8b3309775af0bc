// Executor: something that runs posted tasks on threads of its own. The request stack
// hands work over through it (the time limit runs the rest of a request there), without
// knowing whether a thread pool or the network threads stand behind it.
#pragma once

#include <functional>

namespace rux {

class Executor {
 public:
  virtual ~Executor() = default;
  // Queues `task` to run soon on one of the executor's threads. Non-blocking.
  virtual void post(std::function<void()> task) = 0;
};

}  // namespace rux
