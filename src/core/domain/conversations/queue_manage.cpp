#include "core/domain/conversations/queue_manage.hpp"

#include <algorithm>

#include "base/record_codec_impl.hpp"
#include "core/app_state.hpp"
#include "core/domain/conversations/access.hpp"
#include "core/domain/conversations/attachments.hpp"
#include "core/domain/conversations/chat_agent.hpp"
#include "core/domain/conversations/post.hpp"
#include "core/domain/conversations/prepare_post.hpp"
#include "core/domain/conversations/queue_view.hpp"
#include "core/domain/conversations/quotes.hpp"
#include "core/domain/conversations/turn_agent.hpp"
#include "core/domain/release_gate/release_gate.hpp"
#include "core/events/record_events.hpp"
#include "core/identity/principal.hpp"
#include "core/store/conversation_ux_store.hpp"
#include "core/store/store_error.hpp"
#include "proto/event_messages.hpp"

RUX_RECORD_CODEC(rux::conversations::QueueMessage)
RUX_RECORD_CODEC(rux::conversations::UpdateQueuedMessage)
RUX_RECORD_CODEC(rux::conversations::ReorderQueue)

namespace rux::conversations {
namespace {

constexpr std::string_view kTurnJob = "agent.turn";

AppError mapped(store::StoreError error) { return store::store_error_to_app_error(std::move(error)); }

AppError no_longer_queued() {
  return AppError::make(409, "queued_message_started",
                        "this message is no longer queued: it has started (or was removed)");
}

OutboxEvent queue_event(const AppState& state, const Principal& principal, const ConversationRecord& conversation,
                        events::Payload payload) {
  return conversation_event(events::EventStamper{state.clock, state.ids}, principal.user_id(),
                            conversation_event_scope(conversation), std::move(payload));
}

Result<store::QueueState> read_queue(const AppState& state, const ConversationRecord& conversation) {
  auto queue = state.stores.conversation_ux->list_queue(conversation.organisation_id, conversation.id);
  if (!queue) return std::unexpected(mapped(std::move(queue.error())));
  return std::move(*queue);
}

const QueuedMessageRecord* find_waiting(const store::QueueState& queue, std::string_view id) {
  auto it = std::find_if(queue.entries.begin(), queue.entries.end(),
                         [&](const QueuedMessageRecord& e) { return e.id == id; });
  return it == queue.entries.end() ? nullptr : &*it;
}

}  // namespace

AppError queue_version_conflict() {
  return AppError::make(409, "version_conflict", "the queue changed since you read it; reload it and try again");
}

Result<QueuedAnswer> queue_agent_message(const AppState& state, const Principal& principal,
                                         std::string_view organisation_id, std::string_view workspace_id,
                                         std::string_view conversation_id, QueueMessage body) {
  auto text = check_turn_message(state, body.text, body.client_message_id);
  if (!text) return std::unexpected(std::move(text.error()));
  // Among people the post is prepared first (who may post, who joins, which agents
  // answer); a message no agent would answer is posted, never queued.
  auto people = release_gate_status(state);
  if (!people) return std::unexpected(std::move(people.error()));
  std::optional<PreparedPost> prepared;
  if (*people) {
    std::optional<std::string_view> quoted_id;
    if (body.quote) quoted_id = body.quote->message_id;
    std::optional<std::string_view> requested_agent;
    if (body.agent_id) requested_agent = *body.agent_id;
    auto made = prepare_post(state, principal,
                             PostInput{.organisation_id = organisation_id,
                                       .workspace_id = workspace_id,
                                       .conversation_id = conversation_id,
                                       .text = *text,
                                       .quoted_message_id = quoted_id,
                                       .requested_agent = requested_agent});
    if (!made) return std::unexpected(std::move(made.error()));
    if (auto answered = require_turn_agents(*made); !answered) return std::unexpected(std::move(answered.error()));
    prepared = std::move(*made);
  }
  auto conversation = load_writable_conversation(state, principal, organisation_id, workspace_id, conversation_id);
  if (!conversation) return std::unexpected(std::move(conversation.error()));
  auto quoted = resolve_quote(state, *conversation, body.quote, std::nullopt);
  if (!quoted) return std::unexpected(std::move(quoted.error()));
  auto attachments = resolve_attachments(state, organisation_id, workspace_id, body.attachments);
  if (!attachments) return std::unexpected(std::move(attachments.error()));

  Result<SettledAgent> settled = SettledAgent{};
  if (prepared) {
    std::optional<std::string_view> requested;
    if (prepared->agent) requested = *prepared->agent;
    auto agent = ensure_same_chat_agent(*conversation, requested);
    if (!agent) return std::unexpected(std::move(agent.error()));
    settled = SettledAgent{prepared->agent, prepared->agent_fell_back, std::move(*agent)};
  } else {
    settled = settle_chat_agent(state, *conversation, body.agent_id);
    if (!settled) return std::unexpected(std::move(settled.error()));
  }
  // Where no worker runs space agents' turns (the desktop), such a message would wait
  // for ever: it is refused now.
  std::optional<std::string> space_agent = settled->agent;
  if (prepared)
    for (const std::string& agent : prepared->turn_agents)
      if (job_kind_for(agent) != job_kind_for(std::nullopt)) space_agent = agent;
  auto kind_worker = require_agent_worker(state, job_kind_for(space_agent));
  if (!kind_worker) return std::unexpected(std::move(kind_worker.error()));
  std::optional<std::string> model;
  if (body.model && !settled->fell_back) {
    std::optional<std::string_view> model_agent;
    if (settled->agent) model_agent = *settled->agent;
    // Only the refusals count: the turn's model is settled when the message starts.
    auto checked = choose_turn_model(state, principal, organisation_id, workspace_id, model_agent,
                                     std::optional<std::string_view>(*body.model));
    if (!checked) return std::unexpected(std::move(checked.error()));
    model = std::move(body.model);
  }

  QueuedInput input;
  input.text = std::move(*text);
  input.attachments = std::move(*attachments);
  input.model = std::move(model);
  input.agent_id = settled->requested;
  if (prepared) {
    input.mentions = std::move(prepared->mentions);
    input.turn_agents = std::move(prepared->turn_agents);
  }
  input.client_message_id = std::move(body.client_message_id);
  if (*quoted) input.quote = (*quoted)->message_id;
  input.interface_locale = body.interface_locale;
  return queue_or_start(state, *conversation, principal, std::move(input));
}

Result<QueueStateView> get_conversation_queue(const AppState& state, const Principal& principal,
                                              std::string_view workspace_id, std::string_view conversation_id) {
  auto conversation = load_readable_conversation(state, principal, workspace_id, conversation_id);
  if (!conversation) return std::unexpected(std::move(conversation.error()));
  return load_queue(state, conversation->organisation_id, conversation->id);
}

Result<void> remove_queued_message(const AppState& state, const Principal& principal,
                                   std::string_view organisation_id, std::string_view workspace_id,
                                   std::string_view conversation_id, std::string_view id) {
  auto conversation = load_writable_conversation(state, principal, organisation_id, workspace_id, conversation_id);
  if (!conversation) return std::unexpected(std::move(conversation.error()));
  auto queue = read_queue(state, *conversation);
  if (!queue) return std::unexpected(std::move(queue.error()));
  if (const QueuedMessageRecord* waiting = find_waiting(*queue, id)) {
    if (auto owner = check_queue_owner(state, principal, *waiting); !owner)
      return std::unexpected(std::move(owner.error()));
  }
  events::QueuedMessageRemoved removed;
  removed.conversation_id = conversation->id;
  removed.queued_message_id = std::string(id);
  const OutboxEvent event = queue_event(state, principal, *conversation,
                                        events::Payload::conversation_queued_message_removed(std::move(removed)));
  auto outcome = state.stores.conversation_ux->remove_queued_message(conversation->organisation_id, conversation->id,
                                                                      id, std::span(&event, 1));
  if (!outcome) return std::unexpected(mapped(std::move(outcome.error())));
  if (*outcome != store::QueuedMessageOutcome::Applied) return std::unexpected(AppError::not_found("queued message"));
  return {};
}

Result<QueuedMessage> update_queued_message(const AppState& state, const Principal& principal,
                                            std::string_view organisation_id, std::string_view workspace_id,
                                            std::string_view conversation_id, std::string_view id,
                                            UpdateQueuedMessage body) {
  std::optional<std::string> text;
  if (body.text) {
    auto checked = check_required_text_field("text", *body.text, kMaxMessageChars);
    if (!checked) return std::unexpected(std::move(checked.error()));
    text = std::move(*checked);
  }
  auto conversation = load_writable_conversation(state, principal, organisation_id, workspace_id, conversation_id);
  if (!conversation) return std::unexpected(std::move(conversation.error()));
  std::optional<std::vector<ChatAttachment>> files;
  if (body.attachments) {
    auto resolved = resolve_attachments(state, organisation_id, workspace_id, *body.attachments);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    files.emplace();
    for (TurnAttachment& a : *resolved) files->push_back(ChatAttachment{std::move(a.file_id), std::move(a.name)});
  }
  auto queue = read_queue(state, *conversation);
  if (!queue) return std::unexpected(std::move(queue.error()));
  const QueuedMessageRecord* waiting = find_waiting(*queue, id);
  if (!waiting) return std::unexpected(no_longer_queued());
  if (auto owner = check_queue_owner(state, principal, *waiting); !owner)
    return std::unexpected(std::move(owner.error()));
  if (waiting->version != body.version) return std::unexpected(queue_version_conflict());

  QueuedMessageRecord edited = *waiting;
  if (text) edited.text = std::move(*text);
  if (files) edited.attachments = std::move(*files);
  edited.version = body.version + 1;
  edited.updated_at = state.clock->now();
  events::QueuedMessageUpdated updated;
  updated.conversation_id = conversation->id;
  updated.queued_message_id = edited.id;
  updated.version = edited.version;
  const OutboxEvent event = queue_event(state, principal, *conversation,
                                        events::Payload::conversation_queued_message_updated(std::move(updated)));
  auto outcome = state.stores.conversation_ux->update_queued_message(edited, body.version, std::span(&event, 1));
  if (!outcome) return std::unexpected(mapped(std::move(outcome.error())));
  switch (*outcome) {
    case store::QueuedMessageOutcome::Applied: return queued_message_view(edited);
    case store::QueuedMessageOutcome::VersionChanged: return std::unexpected(queue_version_conflict());
    case store::QueuedMessageOutcome::NotQueued: break;
  }
  return std::unexpected(no_longer_queued());
}

Result<QueueStateView> reorder_queue(const AppState& state, const Principal& principal,
                                     std::string_view organisation_id, std::string_view workspace_id,
                                     std::string_view conversation_id, ReorderQueue body) {
  auto conversation = load_writable_conversation(state, principal, organisation_id, workspace_id, conversation_id);
  if (!conversation) return std::unexpected(std::move(conversation.error()));
  auto queue = read_queue(state, *conversation);
  if (!queue) return std::unexpected(std::move(queue.error()));

  // Exactly the waiting messages, each once.
  std::vector<std::string> asked = body.ids;
  std::sort(asked.begin(), asked.end());
  const bool repeated = std::adjacent_find(asked.begin(), asked.end()) != asked.end();
  std::vector<std::string> waiting_ids;
  for (const QueuedMessageRecord& e : queue->entries) waiting_ids.push_back(e.id);
  std::sort(waiting_ids.begin(), waiting_ids.end());
  if (repeated || asked != waiting_ids) return std::unexpected(queue_version_conflict());

  std::vector<store::QueueOrderItem> order;
  order.reserve(body.ids.size());
  for (const std::string& id : body.ids) order.push_back({id, find_waiting(*queue, id)->version});
  events::ConversationQueueReordered reordered;
  reordered.conversation_id = conversation->id;
  reordered.queue_length = static_cast<std::uint32_t>(order.size());
  const OutboxEvent event = queue_event(state, principal, *conversation,
                                        events::Payload::conversation_queue_reordered(std::move(reordered)));
  auto conflict = state.stores.conversation_ux->reorder_queue(conversation->organisation_id, conversation->id, order,
                                                              std::span(&event, 1));
  if (!conflict) return std::unexpected(mapped(std::move(conflict.error())));
  if (*conflict) return std::unexpected(queue_version_conflict());
  return load_queue(state, conversation->organisation_id, conversation->id);
}

Result<ResumedQueue> resume_queue(const AppState& state, const Principal& principal, std::string_view organisation_id,
                                  std::string_view workspace_id, std::string_view conversation_id) {
  auto worker = require_agent_worker(state, kTurnJob);
  if (!worker) return std::unexpected(std::move(worker.error()));
  auto conversation = load_writable_conversation(state, principal, organisation_id, workspace_id, conversation_id);
  if (!conversation) return std::unexpected(std::move(conversation.error()));
  auto queue = read_queue(state, *conversation);
  if (!queue) return std::unexpected(std::move(queue.error()));
  if (queue->paused) {
    events::ConversationQueueResumed resumed;
    resumed.conversation_id = conversation->id;
    const OutboxEvent event = queue_event(state, principal, *conversation,
                                          events::Payload::conversation_queue_resumed(std::move(resumed)));
    auto cleared = state.stores.conversation_ux->set_queue_paused(conversation->organisation_id, conversation->id,
                                                                  std::nullopt, std::span(&event, 1));
    if (!cleared) return std::unexpected(mapped(std::move(cleared.error())));
  }
  auto started = start_queued_turn(state, conversation->organisation_id, conversation->id);
  if (!started) return std::unexpected(std::move(started.error()));
  auto view = load_queue(state, conversation->organisation_id, conversation->id);
  if (!view) return std::unexpected(std::move(view.error()));
  ResumedQueue out{std::move(*view), std::nullopt};
  if (*started) out.run_id = (*started)->run_id;
  return out;
}

}  // namespace rux::conversations
