// Versions of a conversation's history and switching between them.
//
// Where a message was edited or its reply written again, the conversation forks: the
// messages from that seq on are put aside as one version (a snapshot in the inactive
// fork record) and another version is live. plan_fork_switch turns a change of the
// live version into one batch of store writes; select_message_branch switches to an
// earlier version and answers the conversation as it then reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/app_error.hpp"
#include "core/domain/conversations/views.hpp"
#include "records/conversation_records.hpp"

namespace rux {

struct AppState;
struct Principal;

struct BranchSet {
  std::vector<StoredMessage> messages;  // the live ones, by seq
  std::vector<ForkRecord> forks;        // the live records, by fork_seq then variant
};

// Blocking: two store reads.
[[nodiscard]] Result<BranchSet> load_branches(const AppState& state, std::string_view organisation_id,
                                              std::string_view conversation_id);

enum class ForkSwitchMode { NewVersion, Select };

struct ForkSwitchPlan {
  std::vector<std::int64_t> delete_seqs;
  std::vector<StoredMessage> messages;
  std::vector<std::pair<std::int64_t, std::int32_t>> delete_forks;
  std::vector<ForkRecord> put_forks;
  std::uint32_t index = 0;  // the variant that becomes active
  std::uint32_t count = 0;  // variants at the fork point afterwards
};

// The writes that make `new_tail` the live version at `fork_seq`: in select mode the
// stored version `selected`, otherwise a new version numbered one above the highest.
[[nodiscard]] Result<ForkSwitchPlan> plan_fork_switch(const BranchSet& set, std::int64_t fork_seq,
                                                      const ForkTail& new_tail, ForkSwitchMode mode,
                                                      std::int32_t selected, Timestamp now);

// The messages of the rows whose text reads, in row order; the others are skipped.
[[nodiscard]] std::vector<ChatMessage> parse_stored_messages(const std::vector<StoredMessage>& rows);

// What search indexes of a message: its text with mentions as names, then its
// attachments' names; none when nothing is left.
[[nodiscard]] std::optional<std::string> message_search_text(const ChatMessage& message);

// Whether the message is the caller's: written by the caller (the same kind of principal
// and id), or written by an agent acting for the caller.
[[nodiscard]] bool is_callers_message(const ChatMessage& message, const Principal& caller);

// 422 `validation_failed` "only a <role> message can be forked this way".
[[nodiscard]] AppError fork_role_error(std::string_view role);

// What made a new live version; the event spells it "edit", "regenerate" or "select".
enum class BranchKind { Edit, Regenerate, Select };
[[nodiscard]] std::string_view branch_kind_text(BranchKind kind);

struct BranchOutcome {
  std::uint32_t variant = 0;
  std::uint32_t variant_count = 0;
};

// Blocking; the caller holds the conversation's lease. Writes `plan` (made at
// `fork_seq`) in one store transaction with its events: `conversation.branched` naming
// `message_id` and `run_id`, then one `conversation.message_posted` per written row
// whose text reads. Then the record follows: its message count ends at the written
// rows, and it is merged with the stored record (other writers' fields, the later
// `last_message_at`), its reply statistics recounted, and stored. A conversation found
// gone on that re-read is not written back: 404 "conversation not found", the switch
// itself stays. `conversation` is brought up to date in place.
[[nodiscard]] Result<BranchOutcome> create_branch(const AppState& state, const Principal& caller,
                                                  ConversationRecord& conversation, const ForkSwitchPlan& plan,
                                                  std::string_view message_id, BranchKind kind,
                                                  std::string_view run_id, std::int64_t fork_seq);

// Blocking. Shows version `index` from message `message_id` on, and answers the detail.
[[nodiscard]] Result<ConversationDetail> select_message_branch(const AppState& state, const Principal& caller,
                                                               std::string_view organisation_id,
                                                               std::string_view workspace_id,
                                                               std::string_view conversation_id,
                                                               std::string_view message_id, std::uint32_t index);

}  // namespace rux
