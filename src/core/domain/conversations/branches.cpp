#include "core/domain/conversations/branches.hpp"

#include <algorithm>

#include "base/unicode_text.hpp"
#include "base/uuid.hpp"
#include "core/domain/conversations/mentions.hpp"
#include "core/app_state.hpp"
#include "core/domain/conversations/access.hpp"
#include "core/domain/conversations/authors.hpp"
#include "core/domain/conversations/detail.hpp"
#include "core/domain/conversations/lease.hpp"
#include "core/domain/conversations/post.hpp"
#include "core/domain/conversations/store_answers.hpp"
#include "core/domain/release_gate/release_gate.hpp"
#include "core/events/record_events.hpp"
#include "core/identity/principal.hpp"
#include "core/store/conversation_store.hpp"
#include "core/store/conversation_ux_store.hpp"
#include "core/store/stores.hpp"
#include "proto/event_messages.hpp"

namespace rux {

using conversations_detail::from_store;

Result<BranchSet> load_branches(const AppState& state, std::string_view organisation_id,
                                std::string_view conversation_id) {
  auto messages = from_store(state.stores.conversations->list_messages(organisation_id, conversation_id));
  if (!messages) return std::unexpected(std::move(messages.error()));
  auto forks = from_store(state.stores.conversation_ux->list_forks(organisation_id, conversation_id));
  if (!forks) return std::unexpected(std::move(forks.error()));
  return BranchSet{std::move(*messages), std::move(*forks)};
}

Result<ForkSwitchPlan> plan_fork_switch(const BranchSet& set, std::int64_t fork_seq, const ForkTail& new_tail,
                                        ForkSwitchMode mode, std::int32_t selected, Timestamp now) {
  auto snapshot = shown_version_tail(set.messages, set.forks, fork_seq);
  if (!snapshot)
    return std::unexpected(AppError::make(422, "validation_failed", fork_tail_limit_text(snapshot.error())));

  std::vector<ForkRecord> at_point;
  for (const ForkRecord& f : set.forks)
    if (f.fork_seq == fork_seq) at_point.push_back(f);

  ForkSwitchPlan plan;
  if (mode == ForkSwitchMode::NewVersion) {
    plan.put_forks = new_version_records(set.forks, fork_seq, std::move(*snapshot), now);
    plan.count = static_cast<std::uint32_t>(at_point.empty() ? 2 : at_point.size() + 1);
    plan.index = static_cast<std::uint32_t>(plan.put_forks.back().variant);
  } else {
    const auto chosen = std::find_if(at_point.begin(), at_point.end(),
                                     [&](const ForkRecord& f) { return f.variant == selected; });
    if (chosen == at_point.end()) return std::unexpected(AppError::internal());
    for (const ForkRecord& f : at_point)
      if (f.active) plan.put_forks.push_back(ForkRecord{f.fork_seq, f.variant, false, *snapshot, f.created_at});
    plan.put_forks.push_back(ForkRecord{fork_seq, selected, true, std::nullopt, chosen->created_at});
    plan.index = static_cast<std::uint32_t>(selected);
    plan.count = static_cast<std::uint32_t>(at_point.size());
  }
  plan.put_forks.insert(plan.put_forks.end(), new_tail.forks.begin(), new_tail.forks.end());

  for (const StoredMessage& m : set.messages) {
    if (m.seq < fork_seq) continue;
    const bool replaced = std::any_of(new_tail.messages.begin(), new_tail.messages.end(),
                                      [&](const StoredMessage& n) { return n.seq == m.seq; });
    if (!replaced) plan.delete_seqs.push_back(m.seq);
  }
  for (const ForkRecord& f : set.forks) {
    if (f.fork_seq <= fork_seq) continue;
    const bool replaced = std::any_of(new_tail.forks.begin(), new_tail.forks.end(), [&](const ForkRecord& n) {
      return n.fork_seq == f.fork_seq && n.variant == f.variant;
    });
    if (!replaced) plan.delete_forks.emplace_back(f.fork_seq, f.variant);
  }
  plan.messages = new_tail.messages;
  return plan;
}

std::vector<ChatMessage> parse_stored_messages(const std::vector<StoredMessage>& rows) {
  std::vector<ChatMessage> out;
  for (const StoredMessage& row : rows)
    if (auto message = ChatMessage::deserialize(row.chat_json)) out.push_back(std::move(*message));
  return out;
}

std::optional<std::string> message_search_text(const ChatMessage& message) {
  std::string text = plain_mention_text(message.parts);
  text += ' ';
  for (std::size_t i = 0; i < message.attachments.size(); ++i) {
    if (i > 0) text += ' ';
    text += message.attachments[i].name;
  }
  const std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

bool is_callers_message(const ChatMessage& message, const Principal& caller) {
  const ActorRef me = caller_actor(caller);
  const auto same = [&](const std::optional<ActorRef>& a) { return a && a->type == me.type && a->id == me.id; };
  if (same(message.author)) return true;
  return message.author && message.author->type == ActorKind::Agent && same(message.acting_for);
}

AppError fork_role_error(std::string_view role) {
  return AppError::make(422, "validation_failed", "only a " + std::string(role) + " message can be forked this way");
}

std::string_view branch_kind_text(BranchKind kind) {
  switch (kind) {
    case BranchKind::Edit:
      return "edit";
    case BranchKind::Regenerate:
      return "regenerate";
    case BranchKind::Select:
      break;
  }
  return "select";
}

Result<BranchOutcome> create_branch(const AppState& state, const Principal& caller, ConversationRecord& conversation,
                                    const ForkSwitchPlan& plan, std::string_view message_id, BranchKind kind,
                                    std::string_view run_id, std::int64_t fork_seq) {
  events::ConversationBranched branched;
  branched.conversation_id = conversation.id;
  branched.message_id = std::string(message_id);
  branched.kind = std::string(branch_kind_text(kind));
  branched.variant = plan.index;
  branched.variant_count = plan.count;
  branched.run_id = std::string(run_id);
  const events::EventStamper stamper{state.clock, state.ids};
  std::vector<OutboxEvent> events;
  events.push_back(conversation_event(stamper, caller.user_id(), conversation_event_scope(conversation),
                                      events::Payload::conversation_branched(std::move(branched))));
  for (const ChatMessage& message : parse_stored_messages(plan.messages))
    events.push_back(message_posted_event(state, conversation, message));

  const store::ForkChanges changes{plan.delete_seqs, plan.messages, plan.delete_forks, plan.put_forks};
  if (auto w = from_store(
          state.stores.conversation_ux->apply_fork_changes(conversation.organisation_id, conversation.id, changes, events));
      !w)
    return std::unexpected(std::move(w.error()));

  conversation.message_count = fork_seq + static_cast<std::int64_t>(plan.messages.size());
  conversation.updated_at = state.clock->now();
  auto stored = from_store(state.stores.conversations->get_conversation(conversation.organisation_id, conversation.id));
  if (!stored) return std::unexpected(std::move(stored.error()));
  // Deleted meanwhile: writing the record back would bring the conversation back.
  if (!*stored) return std::unexpected(conversation_not_found());
  ConversationRecord merged = std::move(**stored);
  merged.message_count = conversation.message_count;
  merged.updated_at = conversation.updated_at;
  if (conversation.last_message_at && (!merged.last_message_at || *merged.last_message_at < *conversation.last_message_at))
    merged.last_message_at = conversation.last_message_at;
  auto stats = recompute_reply_stats(state, merged);
  if (!stats) return std::unexpected(std::move(stats.error()));
  merged.reply_stats = std::move(*stats);
  if (auto w = from_store(state.stores.conversations->put_conversation(merged)); !w)
    return std::unexpected(std::move(w.error()));
  conversation = std::move(merged);
  return BranchOutcome{plan.index, plan.count};
}

namespace {

Result<void> switch_under_lease(const AppState& state, const Principal& caller, ConversationRecord& conversation,
                                std::string_view message_id, std::uint32_t index, std::string_view holder) {
  auto set = load_branches(state, conversation.organisation_id, conversation.id);
  if (!set) return std::unexpected(std::move(set.error()));
  const auto row = std::find_if(set->messages.begin(), set->messages.end(),
                                [&](const StoredMessage& m) { return m.id == message_id; });
  if (row == set->messages.end()) return std::unexpected(AppError::not_found("message"));
  const std::optional<ChatMessage> message = parse_chat_message(row->chat_json, conversation);
  if (!message) return std::unexpected(AppError::internal());

  auto gate = release_gate_status(state);
  if (!gate) return std::unexpected(std::move(gate.error()));
  if (*gate && !is_callers_message(*message, caller))
    return std::unexpected(
        AppError::make(403, "forbidden", "only the person who made these versions switches between them"));

  std::vector<const ForkRecord*> at_point;
  for (const ForkRecord& f : set->forks)
    if (f.fork_seq == row->seq) at_point.push_back(&f);
  if (at_point.size() < 2)
    return std::unexpected(AppError::make(422, "validation_failed", "this message has no other versions"));
  const auto chosen = std::find_if(at_point.begin(), at_point.end(), [&](const ForkRecord* f) {
    return f->variant >= 0 && static_cast<std::uint32_t>(f->variant) == index;
  });
  if (chosen == at_point.end()) {
    const std::string max = std::to_string(at_point.size());
    boost::json::object details{{"min", 1}, {"max", at_point.size()}};
    return std::unexpected(AppError::validation("index", "out_of_range", "index must be between 1 and " + max)
                               .with_details(std::move(details)));
  }
  if ((*chosen)->active) return {};

  ForkTail restored;
  if ((*chosen)->tail) {
    auto read = read_fork_tail(*(*chosen)->tail);
    if (!read) return std::unexpected(AppError::internal());
    restored = std::move(*read);
  }
  auto plan = plan_fork_switch(*set, row->seq, restored, ForkSwitchMode::Select, (*chosen)->variant,
                               state.clock->now());
  if (!plan) return std::unexpected(std::move(plan.error()));
  auto written = create_branch(state, caller, conversation, *plan, message_id, BranchKind::Select, holder, row->seq);
  if (!written) return std::unexpected(std::move(written.error()));
  return {};
}

}  // namespace

Result<ConversationDetail> select_message_branch(const AppState& state, const Principal& caller,
                                                 std::string_view organisation_id, std::string_view workspace_id,
                                                 std::string_view conversation_id, std::string_view message_id,
                                                 std::uint32_t index) {
  if (auto same = ensure_organisation_match(caller, organisation_id); !same)
    return std::unexpected(std::move(same.error()));
  auto conversation = load_readable_conversation(state, caller, workspace_id, conversation_id);
  if (!conversation) return std::unexpected(std::move(conversation.error()));
  const std::string holder = state.ids->next().to_string();
  auto lease = conversations::acquire_conversation_lease(state, *conversation, holder, std::nullopt);
  if (!lease) return std::unexpected(std::move(lease.error()));
  auto switched = switch_under_lease(state, caller, *conversation, message_id, index, holder);
  (void)conversations::release_conversation_lease(state, *conversation, holder);
  if (!switched) return std::unexpected(std::move(switched.error()));
  return get_conversation_detail(state, caller, organisation_id, workspace_id, conversation_id);
}

}  // namespace rux
