// Every copy of a conversation's messages: the current rows and the messages kept in
// each version record's tail, nested tails included. A change that must reach every copy
// of a message (handing placeholder messages to a person, erasing a person, removing the
// index entries of a deleted conversation) walks them all with one visitor.
//
// The walk writes nothing: it answers the changed current messages and the version
// records whose tails changed (re-written; every other field as it was), for the caller
// to write in one store write of its own. An unchanged tail is not written again.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "base/app_error.hpp"
#include "records/conversation_records.hpp"

namespace rux::conversations {

// Changes `message` in place; answers whether it did.
using MessageVisitor = std::function<Result<bool>(StoredMessage& message)>;

struct BranchChanges {
  std::vector<StoredMessage> messages;  // changed current messages, in stored order
  std::vector<ForkRecord> forks;        // version records whose tails changed
};

// None when nothing changed. A tail that does not read ends the walk with 500 `internal`,
// as does the first error of the visitor.
[[nodiscard]] Result<std::optional<BranchChanges>> walk_branch_messages(std::span<const StoredMessage> messages,
                                                                        std::span<const ForkRecord> forks,
                                                                        const MessageVisitor& visit);

// A copy of every message the walk visits: the current ones, then each version's, each
// tail's own messages before those of its nested tails.
[[nodiscard]] Result<std::vector<StoredMessage>> collect_branch_messages(std::span<const StoredMessage> messages,
                                                                         std::span<const ForkRecord> forks);

}  // namespace rux::conversations
