#include "core/domain/conversations/versions.hpp"

#include <algorithm>

#include <boost/json/array.hpp>

#include "base/json_writer.hpp"
#include "base/uuid.hpp"
#include "base/record_codec_impl.hpp"
#include "core/app_state.hpp"
#include "core/domain/conversations/access.hpp"
#include "core/domain/conversations/attachments.hpp"
#include "core/domain/conversations/authors.hpp"
#include "core/domain/conversations/branches.hpp"
#include "core/domain/conversations/chat_agent.hpp"
#include "core/domain/conversations/lease.hpp"
#include "core/domain/conversations/participants.hpp"
#include "core/domain/conversations/quote_edit_codec.hpp"
#include "core/domain/conversations/quotes.hpp"
#include "core/domain/conversations/run_lookup.hpp"
#include "core/domain/conversations/run_stream.hpp"
#include "core/domain/conversations/turn_agent.hpp"
#include "core/domain/conversations/turn_text.hpp"
#include "core/domain/release_gate/release_gate.hpp"
#include "core/identity/principal.hpp"
#include "core/jobs/job_payloads.hpp"
#include "core/service_config.hpp"

RUX_RECORD_CODEC(rux::conversations::EditMessage)
RUX_RECORD_CODEC(rux::conversations::RegenerateMessage)

namespace rux::conversations {
namespace {

constexpr std::string_view kTurnJob = "agent.turn";

// What the checks before the lease settled.
struct TurnPlan {
  ConversationRecord conversation;
  jobs::JobQueue* queue = nullptr;
  std::optional<std::string> agent;
  std::string model;
};

Result<TurnPlan> plan_turn(const AppState& state, const Principal& principal, ConversationRecord conversation,
                           const std::optional<std::string>& requested_model) {
  std::optional<std::string_view> model;
  if (requested_model) model = *requested_model;
  const std::string organisation_id = conversation.organisation_id;
  const std::string workspace_id = conversation.workspace_id.value_or("");
  auto choice = choose_turn(state, principal, organisation_id, workspace_id, conversation, std::nullopt, model);
  if (!choice) return std::unexpected(std::move(choice.error()));
  return TurnPlan{std::move(conversation), choice->queue, std::move(choice->agent), std::move(choice->model)};
}

// The fork point: the conversation's versions, and the live message `message_id` of
// `role`, read and completed; whether conversations with people are on.
struct ForkPoint {
  BranchSet set;
  std::int64_t seq = 0;
  ChatMessage message;
  bool people_on = false;
};

Result<ForkPoint> load_fork_point(const AppState& state, const ConversationRecord& conversation,
                                  std::string_view message_id, ChatRole role) {
  auto set = load_branches(state, conversation.organisation_id, conversation.id);
  if (!set) return std::unexpected(std::move(set.error()));
  const auto row = std::find_if(set->messages.begin(), set->messages.end(),
                                [&](const StoredMessage& m) { return m.id == message_id; });
  if (row == set->messages.end()) return std::unexpected(AppError::not_found("message"));
  auto message = parse_chat_message(row->chat_json, conversation);
  if (!message) return std::unexpected(AppError::internal());
  if (message->role != role) return std::unexpected(fork_role_error(role == ChatRole::User ? "user" : "assistant"));
  auto gate = release_gate_status(state);
  if (!gate) return std::unexpected(std::move(gate.error()));
  const std::int64_t seq = row->seq;
  return ForkPoint{std::move(*set), seq, std::move(*message), *gate};
}

// In a conversation two or more people take part in, an edit that starts a new reply
// may only replace what agents answered: something follows, and only agents wrote it.
Result<void> check_edit_in_shared(const AppState& state, const ConversationRecord& conversation,
                                  const BranchSet& set, std::int64_t seq) {
  ChannelCache cache;
  auto people = load_participants(state, conversation, cache);
  if (!people) return std::unexpected(std::move(people.error()));
  if (active_user_ids(people->participants).size() < 2) return {};
  bool followed = false;
  bool only_agents = true;
  for (const StoredMessage& row : set.messages) {
    if (row.seq <= seq) continue;
    auto later = parse_chat_message(row.chat_json, conversation);
    if (!later) return std::unexpected(AppError::internal());
    followed = true;
    if (!later->author || later->author->type != ActorKind::Agent) {
      only_agents = false;
      break;
    }
  }
  if (followed && only_agents) return {};
  return std::unexpected(AppError::make(409, "edit_in_place",
                                        "others wrote after this message: edit it in place with editConversationMessage"));
}

// Under the lease held by `holder`: the switch at the edited message with its new version.
Result<void> switch_to_edit(const AppState& state, const Principal& principal, ConversationRecord& conversation,
                            std::string_view message_id, const std::string& text,
                            std::span<const TurnAttachment> attachments, const std::optional<std::string>& quote,
                            const std::optional<std::string>& client_message_id, std::string_view holder) {
  auto point = load_fork_point(state, conversation, message_id, ChatRole::User);
  if (!point) return std::unexpected(std::move(point.error()));
  if (point->people_on) {
    if (!is_callers_message(point->message, principal))
      return std::unexpected(AppError::make(403, "forbidden", "only its author edits a message"));
    if (auto shared = check_edit_in_shared(state, conversation, point->set, point->seq); !shared)
      return std::unexpected(std::move(shared.error()));
  }

  std::optional<std::string_view> quote_id;
  if (quote) quote_id = *quote;
  std::optional<std::string_view> client_id;
  if (client_message_id) client_id = *client_message_id;
  TurnText built = turn_context_text(state, principal,
                                     TurnTextInput{.conversation_id = conversation.id,
                                                   .text = text,
                                                   .viewing = {},
                                                   .attachments = attachments,
                                                   .mentions = {},
                                                   .client_message_id = client_id,
                                                   .quote = quote_id,
                                                   .origin = std::nullopt,
                                                   .interface_locale = std::nullopt,
                                                   .author_block = std::nullopt});
  boost::json::array model_messages;
  model_messages.push_back(std::move(built.model_message));
  const std::int64_t seq = point->seq;
  ForkTail tail;
  tail.messages.push_back(StoredMessage{built.message.id, seq, built.message.created_at, built.message.serialize(),
                                        to_json_text(model_messages, KeyOrder::Insertion)});
  auto plan = plan_fork_switch(point->set, seq, tail, ForkSwitchMode::NewVersion, 0, state.clock->now());
  if (!plan) return std::unexpected(std::move(plan.error()));
  auto written = create_branch(state, principal, conversation, *plan, built.message.id, BranchKind::Edit, holder, seq);
  if (!written) return std::unexpected(std::move(written.error()));
  return {};
}

// Under the lease held by `holder`: the switch that puts the reply and its tail aside.
Result<void> switch_to_regenerate(const AppState& state, const Principal& principal, ConversationRecord& conversation,
                                  std::string_view message_id, std::string_view holder) {
  auto point = load_fork_point(state, conversation, message_id, ChatRole::Assistant);
  if (!point) return std::unexpected(std::move(point.error()));
  if (point->people_on && !is_callers_message(point->message, principal))
    return std::unexpected(AppError::make(403, "forbidden", "only the person this reply acted for regenerates it"));
  const std::int64_t seq = point->seq;
  auto plan = plan_fork_switch(point->set, seq, ForkTail{}, ForkSwitchMode::NewVersion, 0, state.clock->now());
  if (!plan) return std::unexpected(std::move(plan.error()));
  auto written = create_branch(state, principal, conversation, *plan, message_id, BranchKind::Regenerate, holder, seq);
  if (!written) return std::unexpected(std::move(written.error()));
  return {};
}

// The lease taken by a fresh holder, `work` run under it (given back when it fails), the
// run claimed and the turn enqueued under the holder id.
template <class Work>
Result<StartedTurn> switch_and_start(const AppState& state, const Principal& principal, TurnPlan plan,
                                     std::optional<std::string_view> client_message_id,
                                     const std::optional<std::string>& turn_key, std::uint64_t after, Work&& work) {
  ConversationRecord& conversation = plan.conversation;
  const std::string holder = state.ids->next().to_string();
  auto leased = acquire_conversation_lease(state, conversation, holder, client_message_id);
  if (!leased) return std::unexpected(std::move(leased.error()));
  // Another request with the same client message holds the chat: it makes the version.
  if (*leased != holder) return std::unexpected(run_in_progress_error());
  if (auto switched = work(conversation, holder); !switched) {
    (void)release_conversation_lease(state, conversation, holder);
    return std::unexpected(std::move(switched.error()));
  }
  if (auto claimed = claim_conversation_run(state, conversation, holder); !claimed)
    return std::unexpected(std::move(claimed.error()));
  auto job_id = enqueue_turn_job(state, *plan.queue, principal, conversation,
                                 TurnInput{.model = plan.model,
                                           .context = std::nullopt,
                                           .turn_key = turn_key,
                                           .run_id = holder,
                                           .agent = plan.agent,
                                           .in_reply_to = std::nullopt});
  if (!job_id) return std::unexpected(std::move(job_id.error()));
  auto run = lookup_run(state, principal, conversation, *job_id);
  if (!run) return std::unexpected(std::move(run.error()));
  return StartedTurn{std::move(*run), std::move(conversation), after};
}

}  // namespace

Result<StartedTurn> edit_agent_message(const AppState& state, const Principal& principal,
                                       std::string_view organisation_id, std::string_view workspace_id,
                                       std::string_view conversation_id, std::string_view message_id,
                                       EditMessage body, std::optional<std::string_view> last_event_id) {
  if (auto worker = require_agent_worker(state, kTurnJob); !worker) return std::unexpected(std::move(worker.error()));
  auto text = check_required_text_field("text", body.text, kMaxMessageChars);
  if (!text) return std::unexpected(std::move(text.error()));
  if (body.client_message_id) {
    if (auto checked = check_client_message_id(*body.client_message_id); !checked)
      return std::unexpected(std::move(checked.error()));
  }
  auto after = parse_last_event_id(last_event_id);
  if (!after) return std::unexpected(std::move(after.error()));
  auto conversation = load_writable_conversation(state, principal, organisation_id, workspace_id, conversation_id);
  if (!conversation) return std::unexpected(std::move(conversation.error()));

  std::optional<std::string> turn_key;
  if (body.client_message_id) {
    turn_key = conversation->id + ":" + *body.client_message_id;
    auto repeat = job_by_turn_key(state, principal.organisation_id(), *turn_key);
    if (!repeat) return std::unexpected(std::move(repeat.error()));
    if (*repeat) {
      auto run = lookup_run(state, principal, *conversation, (*repeat)->id);
      if (!run) return std::unexpected(std::move(run.error()));
      return StartedTurn{std::move(*run), std::move(*conversation), *after};
    }
  }
  auto attachments = resolve_attachments(state, organisation_id, workspace_id, body.attachments);
  if (!attachments) return std::unexpected(std::move(attachments.error()));
  auto plan = plan_turn(state, principal, std::move(*conversation), body.model);
  if (!plan) return std::unexpected(std::move(plan.error()));

  // The quote: kept from the edited message, removed, or a new one before it.
  std::optional<std::string> quote;
  if (!body.quote.given) {
    auto edited = find_conversation_message(state, plan->conversation.organisation_id, plan->conversation.id, message_id);
    if (!edited) return std::unexpected(std::move(edited.error()));
    if (*edited)
      if (auto message = ChatMessage::deserialize((*edited)->chat_json); message && message->quote)
        quote = message->quote->message_id;
  } else if (body.quote.quote) {
    auto resolved = resolve_quote(state, plan->conversation, body.quote.quote, message_id);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    if (*resolved) quote = (*resolved)->message_id;
  }

  std::optional<std::string_view> client_id;
  if (body.client_message_id) client_id = *body.client_message_id;
  return switch_and_start(state, principal, std::move(*plan), client_id, turn_key, *after,
                          [&](ConversationRecord& c, std::string_view holder) {
                            return switch_to_edit(state, principal, c, message_id, *text, *attachments, quote,
                                                  body.client_message_id, holder);
                          });
}

Result<StartedTurn> regenerate_agent_message(const AppState& state, const Principal& principal,
                                             std::string_view organisation_id, std::string_view workspace_id,
                                             std::string_view conversation_id, std::string_view message_id,
                                             RegenerateMessage body) {
  if (auto worker = require_agent_worker(state, kTurnJob); !worker) return std::unexpected(std::move(worker.error()));
  auto conversation = load_writable_conversation(state, principal, organisation_id, workspace_id, conversation_id);
  if (!conversation) return std::unexpected(std::move(conversation.error()));
  auto plan = plan_turn(state, principal, std::move(*conversation), body.model);
  if (!plan) return std::unexpected(std::move(plan.error()));
  return switch_and_start(state, principal, std::move(*plan), std::nullopt, std::nullopt, 0,
                          [&](ConversationRecord& c, std::string_view holder) {
                            return switch_to_regenerate(state, principal, c, message_id, holder);
                          });
}

}  // namespace rux::conversations
