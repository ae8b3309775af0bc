#include "core/domain/conversations/detail.hpp"

#include "core/domain/conversations/live_log.hpp"

#include <string>
#include <unordered_map>
#include <utility>

#include "core/agent/turn/conversation_runs.hpp"
#include "core/app_state.hpp"
#include "core/domain/conversations/access.hpp"
#include "core/domain/conversations/authors.hpp"
#include "core/domain/conversations/list.hpp"
#include "core/domain/conversations/mentions.hpp"
#include "core/domain/conversations/participants.hpp"
#include "core/domain/conversations/preview.hpp"
#include "core/domain/conversations/reactions_summary.hpp"
#include "core/domain/conversations/run_lookup.hpp"
#include "core/domain/conversations/store_answers.hpp"
#include "core/domain/conversations/text.hpp"
#include "core/domain/release_gate/release_gate.hpp"
#include "core/identity/principal.hpp"
#include "core/store/conversation_people_store.hpp"
#include "core/store/conversation_store.hpp"
#include "core/store/conversation_ux_store.hpp"
#include "core/store/job_store.hpp"
#include "core/store/stores.hpp"
#include "core/store/turn_store.hpp"

namespace rux {

using conversations_detail::from_store;

BranchMap branch_map(std::span<const ForkRecord> forks) {
  std::map<std::int64_t, std::pair<std::uint32_t, std::uint32_t>> seen;  // seq -> (index, count)
  for (const ForkRecord& fork : forks) {
    auto& [index, count] = seen[fork.fork_seq];
    ++count;
    if (fork.active) index = static_cast<std::uint32_t>(fork.variant);
  }
  BranchMap out;
  for (const auto& [seq, entry] : seen)
    if (entry.first != 0 && entry.second > 1) out.emplace(seq, MessageBranch{entry.first, entry.second});
  return out;
}

ActorRef caller_actor(const Principal& caller) {
  return ActorRef{is_key_principal(caller) ? ActorKind::ServiceIdentity : ActorKind::User, caller.user_id()};
}

std::optional<ChatMessage> detail_message(const StoredMessage& row, const ConversationRecord& conversation,
                                          const ActorRef& caller, const BranchMap& branches,
                                          std::span<const FeedbackRecord> feedback,
                                          std::span<const ReactionRow> reactions) {
  std::optional<ChatMessage> message = parse_chat_message(row.chat_json, conversation);
  if (!message) return std::nullopt;
  const bool written_for_caller =
      message->acting_for && message->acting_for->type == caller.type && message->acting_for->id == caller.id;
  if (!written_for_caller) message->thinking.clear();
  if (const auto branch = branches.find(row.seq); branch != branches.end()) message->branch = branch->second;
  for (const FeedbackRecord& rating : feedback)
    if (rating.message_id == row.id) message->feedback = rating.rating;
  message->reactions = summarise_reactions(reactions, row.id);
  return message;
}

namespace {

// Whether a direct or group conversation has an agent taking part at all.
bool may_have_agent(const ConversationView& view) {
  if (view.agent_id || !view.kind) return true;
  if (*view.kind != ConversationKind::Direct && *view.kind != ConversationKind::Group) return true;
  const auto is_agent = [](const std::string& key) {
    const auto parsed = parse_participant_key(key);
    return parsed && parsed->type == ParticipantType::Agent;
  };
  if (view.peer_key && is_agent(*view.peer_key)) return true;
  if (view.participant_keys)
    for (const std::string& key : *view.participant_keys)
      if (is_agent(key)) return true;
  return false;
}

std::optional<AgentRunState> run_state_of(const AppState& state, const Principal& caller, const ConversationView& view,
                                          bool read_state_on) {
  if (!may_have_agent(view)) return std::nullopt;
  auto turn = state.stores.turns->get_turn(caller.organisation_id(), view.id);
  if (!turn || !*turn) return std::nullopt;
  std::optional<Timestamp> read_at;
  if (read_state_on) {
    auto participant =
        state.stores.conversation_people->get_participant(caller.organisation_id(), view.id, "user:" + caller.user_id());
    if (!participant) return std::nullopt;
    if (*participant) read_at = (*participant)->last_read_at;
  }
  const TurnRecord& t = **turn;
  const Timestamp recorded = t.finished_at.value_or(t.created_at);
  switch (t.status) {
    case JobStatus::Queued:
    case JobStatus::Running:
      if (state.clock->now() < Timestamp{t.created_at.seconds + kLiveTurnWindowSeconds, t.created_at.nanos})
        return AgentRunState::Working;
      return std::nullopt;
    case JobStatus::Succeeded:
      if (read_at && *read_at < recorded) return AgentRunState::Done;
      return std::nullopt;
    case JobStatus::Failed:
    case JobStatus::Dead:
      if (read_at && *read_at < recorded) return AgentRunState::Failed;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace

void fill_run_states(const AppState& state, const Principal& caller, std::span<ConversationView> views) {
  bool read_state_on = false;
  if (!is_key_principal(caller)) {
    auto gate = release_gate_status(state);
    read_state_on = gate && *gate;
  }
  for (ConversationView& view : views) view.run_state = run_state_of(state, caller, view, read_state_on);
}

Result<ConversationDetail> load_conversation_detail(const AppState& state, const Principal& caller,
                                                    const ConversationRecord& conversation) {
  const std::string& org = conversation.organisation_id;
  auto gate = release_gate_status(state);
  if (!gate) return std::unexpected(std::move(gate.error()));
  // Read before anything else, so a client resuming the stream from here misses no change.
  std::optional<std::uint64_t> stream_seq;
  if (*gate && state.conversation_stream) {
    auto head = state.conversation_stream->head();
    if (head) stream_seq = *head;
  }

  auto rows = from_store(state.stores.conversations->list_messages(org, conversation.id));
  if (!rows) return std::unexpected(std::move(rows.error()));
  auto forks = from_store(state.stores.conversation_ux->list_forks(org, conversation.id));
  if (!forks) return std::unexpected(std::move(forks.error()));
  auto feedback = from_store(state.stores.conversation_ux->list_feedback(org, conversation.id, caller.user_id()));
  if (!feedback) return std::unexpected(std::move(feedback.error()));
  auto queue = load_queue(state, org, conversation.id);
  if (!queue) return std::unexpected(std::move(queue.error()));

  const BranchMap branches = branch_map(*forks);

  auto people = check_conversation_read_access(state, caller, conversation);
  if (!people) return std::unexpected(std::move(people.error()));
  std::vector<ReactionRow> reactions;
  if (*people) {
    auto listed = from_store(state.stores.conversation_people->list_reactions(org, conversation.id));
    if (!listed) return std::unexpected(std::move(listed.error()));
    reactions = std::move(*listed);
  }

  ConversationDetail detail;
  const ActorRef actor = caller_actor(caller);
  for (const StoredMessage& row : *rows)
    if (auto message = detail_message(row, conversation, actor, branches, *feedback, reactions))
      detail.messages.push_back(std::move(*message));

  // Quotes are read again from the quoted message on this line each time.
  std::unordered_map<std::string_view, const ChatMessage*> by_id;
  std::string quoted_texts;
  for (const ChatMessage& message : detail.messages) by_id.emplace(message.id, &message);
  for (const ChatMessage& message : detail.messages) {
    if (!message.quote) continue;
    const auto found = by_id.find(message.quote->message_id);
    if (found == by_id.end()) continue;
    quoted_texts += message_text(found->second->parts);
    quoted_texts += '\n';
  }
  if (!quoted_texts.empty()) {
    auto names = conversations::resolve_mention_names(state, org, quoted_texts);
    if (!names) return std::unexpected(std::move(names.error()));
    std::vector<MessageQuote> quotes;
    for (const ChatMessage& message : detail.messages) {
      if (!message.quote) continue;
      const auto found = by_id.find(message.quote->message_id);
      quotes.push_back(conversations::build_message_quote(
          message.quote->message_id, found == by_id.end() ? nullptr : found->second, &*names));
    }
    std::size_t next = 0;
    for (ChatMessage& message : detail.messages)
      if (message.quote) message.quote = std::move(quotes[next++]);
  } else {
    for (ChatMessage& message : detail.messages)
      if (message.quote) message.quote = conversations::build_message_quote(message.quote->message_id, nullptr, nullptr);
  }

  detail.conversation = *people ? conversation_view_for(caller, conversation, **people) : conversation_view(conversation);
  fill_run_states(state, caller, std::span<ConversationView>(&detail.conversation, 1));
  if (auto titled = conversation_preview(state, org, std::span<ConversationView>(&detail.conversation, 1)); !titled)
    return std::unexpected(std::move(titled.error()));
  detail.queue = std::move(*queue);
  detail.stream_seq = stream_seq;
  return detail;
}

Result<ConversationDetail> get_conversation_detail(const AppState& state, const Principal& caller,
                                                   std::string_view organisation_id, std::string_view workspace_id,
                                                   std::string_view conversation_id) {
  if (auto same = ensure_organisation_match(caller, organisation_id); !same)
    return std::unexpected(std::move(same.error()));
  auto conversation = load_readable_conversation(state, caller, workspace_id, conversation_id);
  if (!conversation) return std::unexpected(std::move(conversation.error()));
  auto detail = load_conversation_detail(state, caller, *conversation);
  if (!detail) return detail;
  if (!state.job_queue) return detail;

  auto gate = release_gate_status(state);
  if (!gate) return std::unexpected(std::move(gate.error()));
  auto newest = from_store(state.stores.jobs->list_resource_jobs(conversation->id, 1));
  if (!newest) return std::unexpected(std::move(newest.error()));
  if (!newest->empty()) {
    const JobRecord& job = newest->front();
    if ((job.status == JobStatus::Queued || job.status == JobStatus::Running) &&
        conversations::run_visible_to(caller, *conversation, job, *gate))
      detail->active_run_id = job.id;
  }
  return detail;
}

}  // namespace rux
