#include "core/agent/model/model_slot.hpp"

namespace rux {

void ModelSlot::set(std::shared_ptr<const ModelClient> client) {
  std::shared_ptr<const ModelClient> previous;
  {
    std::unique_lock lock(mu_);
    previous = std::exchange(client_, std::move(client));
  }
  // `previous` is dropped here, outside the lock, or later by a call still using it.
}

std::shared_ptr<const ModelClient> ModelSlot::get() const {
  std::shared_lock lock(mu_);
  return client_;
}

std::expected<std::unique_ptr<ModelEventStream>, ModelError> ModelSlot::stream(const ModelRequest& request,
                                                                                 std::stop_token stop) const {
  const std::shared_ptr<const ModelClient> client = get();
  if (client == nullptr) return std::unexpected(ModelError::auth_failed());
  auto result = client->stream(request, std::move(stop));
  if (!result) return result;
  // The stream keeps its client alive for as long as it is read.
  struct Holding final : ModelEventStream {
    std::shared_ptr<const ModelClient> client;
    std::unique_ptr<ModelEventStream> inner;
    std::optional<StreamItem> next() override { return inner->next(); }
  };
  auto holding = std::make_unique<Holding>();
  holding->client = client;
  holding->inner = std::move(*result);
  return holding;
}

void MarkedJobKindSet::mark(std::string_view kind) {
  std::lock_guard lock(mu_);
  kinds_.emplace(kind);
}

void MarkedJobKindSet::unmark(std::string_view kind) {
  std::lock_guard lock(mu_);
  if (const auto it = kinds_.find(kind); it != kinds_.end()) kinds_.erase(it);
}

bool MarkedJobKindSet::contains(std::string_view kind) const {
  std::lock_guard lock(mu_);
  return kinds_.contains(kind);
}

void install_agent_turn_model(MarkedJobKinds& marks, ModelSlot& slot, std::shared_ptr<const ModelClient> client) {
  if (client != nullptr) {
    marks.unmark(kAgentTurnJobKind);
  } else {
    marks.mark(kAgentTurnJobKind);
  }
  slot.set(std::move(client));
}

}  // namespace rux
