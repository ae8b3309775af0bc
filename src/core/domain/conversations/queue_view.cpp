#include "core/domain/conversations/queue_view.hpp"

#include "core/domain/release_gate/release_gate.hpp"
#include "core/identity/principal.hpp"

namespace rux {

AppError not_your_queued_message() {
  return AppError::make(403, "not_your_queued_message", "only the person who queued a message edits or removes it");
}

Result<void> check_queue_owner(const AppState& state, const Principal& caller, const QueuedMessageRecord& message) {
  if (message.author_id == caller.user_id()) return {};
  auto people = release_gate_status(state);
  if (!people) return std::unexpected(std::move(people.error()));
  if (*people) return std::unexpected(not_your_queued_message());
  return {};
}

}  // namespace rux
