#include "core/domain/conversations/branch_walk.hpp"

#include "base/record_codec.hpp"

namespace rux::conversations {
namespace {

AppError internal() { return AppError::make(500, "internal", "an internal error occurred"); }

// Walks one version record's tail; answers whether anything in it changed, with the
// tail written again in `fork` when it did.
Result<bool> walk_fork(ForkRecord& fork, const MessageVisitor& visit) {
  if (!fork.tail) return false;
  auto tail = read_fork_tail(*fork.tail);
  if (!tail) return std::unexpected(internal());
  bool changed = false;
  for (StoredMessage& message : tail->messages) {
    auto visited = visit(message);
    if (!visited) return std::unexpected(std::move(visited.error()));
    changed = changed || *visited;
  }
  for (ForkRecord& nested : tail->forks) {
    auto walked = walk_fork(nested, visit);
    if (!walked) return std::unexpected(std::move(walked.error()));
    changed = changed || *walked;
  }
  if (changed) fork.tail = write_record(*tail);
  return changed;
}

}  // namespace

Result<std::optional<BranchChanges>> walk_branch_messages(std::span<const StoredMessage> messages,
                                                          std::span<const ForkRecord> forks,
                                                          const MessageVisitor& visit) {
  BranchChanges changes;
  for (const StoredMessage& message : messages) {
    StoredMessage copy = message;
    auto visited = visit(copy);
    if (!visited) return std::unexpected(std::move(visited.error()));
    if (*visited) changes.messages.push_back(std::move(copy));
  }
  for (const ForkRecord& fork : forks) {
    ForkRecord copy = fork;
    auto walked = walk_fork(copy, visit);
    if (!walked) return std::unexpected(std::move(walked.error()));
    if (*walked) changes.forks.push_back(std::move(copy));
  }
  if (changes.messages.empty() && changes.forks.empty()) return std::optional<BranchChanges>{};
  return std::optional<BranchChanges>(std::move(changes));
}

Result<std::vector<StoredMessage>> collect_branch_messages(std::span<const StoredMessage> messages,
                                                           std::span<const ForkRecord> forks) {
  std::vector<StoredMessage> seen;
  auto walked = walk_branch_messages(messages, forks, [&](StoredMessage& message) -> Result<bool> {
    seen.push_back(message);
    return false;
  });
  if (!walked) return std::unexpected(std::move(walked.error()));
  return seen;
}

}  // namespace rux::conversations
