// The agent-turn model slot: the one model client that agent turns use on the desktop,
// replaced whenever the owner sets or clears the provider key or changes the provider
// settings. Turns hold the slot itself as their ModelClient: each call copies the client
// out under the read lock and runs on that copy, so a call in progress keeps the client
// it started with. An empty slot fails a call at once as an authentication failure.
//
// While the slot is empty the job kind "agent.turn" is marked in the job queue, which
// then holds such jobs back.
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "core/agent/model/model_client.hpp"

namespace rux {

inline constexpr std::string_view kAgentTurnJobKind = "agent.turn";

class ModelSlot final : public ModelClient {
 public:
  void set(std::shared_ptr<const ModelClient> client);
  [[nodiscard]] std::shared_ptr<const ModelClient> get() const;

  [[nodiscard]] std::expected<std::unique_ptr<ModelEventStream>, ModelError> stream(
      const ModelRequest& request, std::stop_token stop) const override;

 private:
  mutable std::shared_mutex mu_;
  std::shared_ptr<const ModelClient> client_;
};

// The job kinds the job queue holds back, kept under the queue's lock.
class MarkedJobKinds {
 public:
  virtual ~MarkedJobKinds() = default;
  virtual void mark(std::string_view kind) = 0;
  virtual void unmark(std::string_view kind) = 0;
};

// A plain set behind a mutex, for a queue that keeps its marks apart and for tests.
class MarkedJobKindSet final : public MarkedJobKinds {
 public:
  void mark(std::string_view kind) override;
  void unmark(std::string_view kind) override;
  [[nodiscard]] bool contains(std::string_view kind) const;

 private:
  mutable std::mutex mu_;
  std::set<std::string, std::less<>> kinds_;
};

// Marks or unmarks "agent.turn", then fills or empties the slot: two locks, one after
// the other, never both at once.
void install_agent_turn_model(MarkedJobKinds& marks, ModelSlot& slot, std::shared_ptr<const ModelClient> client);

}  // namespace rux
