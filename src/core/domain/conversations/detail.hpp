// Reading one conversation: its view, the messages of its active line as the caller
// sees them (versions, own ratings, reactions, quotes read again from the quoted
// message), the queue and the run still answering it. Nothing is written.
//
// A reply's `thinking` is shown only to the one the reply was written for
// (`acting_for`); everyone else gets the reply without it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "core/domain/conversations/views.hpp"
#include "records/chat_message.hpp"
#include "records/conversation_records.hpp"
#include "records/job_record.hpp"
#include "records/people_records.hpp"

namespace rux {

struct AppState;
struct Principal;

// Fork point (`fork_seq`) -> (index, count) of its versions, only where there are at
// least two and one of them is active.
using BranchMap = std::map<std::int64_t, MessageBranch>;
[[nodiscard]] BranchMap branch_map(std::span<const ForkRecord> forks);

// The caller as the actor a reply acts for: a service identity for an API key.
[[nodiscard]] ActorRef caller_actor(const Principal& caller);

// A stored row as the caller sees it; none when its text does not read.
[[nodiscard]] std::optional<ChatMessage> detail_message(const StoredMessage& row, const ConversationRecord& conversation,
                                                        const ActorRef& caller, const BranchMap& branches,
                                                        std::span<const FeedbackRecord> feedback,
                                                        std::span<const ReactionRow> reactions);


// A live turn older than this is not shown as working.
inline constexpr std::int64_t kLiveTurnWindowSeconds = 7200;

// Sets each view's `run_state` from its conversation's latest turn and the caller's
// last read. Never fails: a failed read leaves that view without one. Blocking.
void fill_run_states(const AppState& state, const Principal& caller, std::span<ConversationView> views);

// Blocking. The detail of a conversation the caller may read, without `active_run_id`.
[[nodiscard]] Result<ConversationDetail> load_conversation_detail(const AppState& state, const Principal& caller,
                                                                  const ConversationRecord& conversation);

// Blocking. The detail with the run still answering, when the caller may see it.
[[nodiscard]] Result<ConversationDetail> get_conversation_detail(const AppState& state, const Principal& caller,
                                                                 std::string_view organisation_id,
                                                                 std::string_view workspace_id,
                                                                 std::string_view conversation_id);

}  // namespace rux
