#include "core/domain/conversations/queue.hpp"

#include <algorithm>

#include "core/agent/turn/turn_job.hpp"
#include "core/app_state.hpp"
#include "core/domain/conversations/attachments.hpp"
#include "core/domain/conversations/chat_agent.hpp"
#include "core/domain/conversations/lease.hpp"
#include "core/domain/conversations/post.hpp"
#include "core/domain/conversations/post_billing.hpp"
#include "core/domain/conversations/prepare_post.hpp"
#include "core/domain/conversations/send.hpp"
#include "core/domain/conversations/turn_agent.hpp"
#include "core/domain/release_gate/release_gate.hpp"
#include "core/events/record_events.hpp"
#include "core/identity/principal.hpp"
#include "core/jobs/job_payloads.hpp"
#include "core/jobs/job_queue.hpp"
#include "core/store/conversation_store.hpp"
#include "core/store/conversation_ux_store.hpp"
#include "core/store/store_error.hpp"
#include "proto/event_messages.hpp"

namespace rux::conversations {
namespace {

constexpr std::string_view kBuiltinAgent = "rux";
constexpr int kRunClaimAttempts = 2;

AppError mapped(store::StoreError error) { return store::store_error_to_app_error(std::move(error)); }

OutboxEvent queue_event(const AppState& state, std::optional<std::string_view> actor,
                        const ConversationRecord& conversation, events::Payload payload) {
  return conversation_event(events::EventStamper{state.clock, state.ids}, actor, conversation_event_scope(conversation),
                            std::move(payload));
}

OutboxEvent added_event(const AppState& state, const Principal& principal, const ConversationRecord& conversation,
                        const QueuedMessageRecord& entry, std::size_t waiting) {
  events::QueuedMessageAdded added;
  added.conversation_id = conversation.id;
  added.queued_message_id = entry.id;
  added.source = std::string(enum_text(entry.source));
  added.queue_length = static_cast<std::uint32_t>(waiting + 1);
  added.attachments_count = static_cast<std::uint32_t>(entry.attachments.size());
  return queue_event(state, principal.user_id(), conversation,
                     events::Payload::conversation_queued_message_added(std::move(added)));
}

QueuedMessageRecord new_entry(const AppState& state, const ConversationRecord& conversation,
                              const Principal& principal) {
  QueuedMessageRecord entry;
  entry.id = state.ids->next().to_string();
  entry.organisation_id = conversation.organisation_id;
  entry.conversation_id = conversation.id;
  entry.author_id = principal.user_id();
  entry.principal_type = principal.service_identity ? MemberType::ServiceIdentity : MemberType::User;
  if (principal.service_identity) entry.api_key_id = principal.service_identity->api_key_id;
  entry.source = principal.session ? QueueSource::Web : QueueSource::Api;
  entry.version = 1;
  entry.created_at = entry.updated_at = state.clock->now();
  return entry;
}

// Writes the entry with its `conversation.queued_message_added`; the event's queue length
// is counted from a read just before, as the store judges the limits again in its write.
Result<store::QueueAdmissionOutcome> admit(const AppState& state, const Principal& principal,
                                           const ConversationRecord& conversation, const QueuedMessageRecord& entry,
                                           store::QueuePlacement placement, const store::QueueLimits& limits) {
  auto queue = state.stores.conversation_ux->list_queue(conversation.organisation_id, conversation.id);
  if (!queue) return std::unexpected(mapped(std::move(queue.error())));
  const OutboxEvent event = added_event(state, principal, conversation, entry, queue->entries.size());
  auto admitted = state.stores.conversation_ux->admit_queued_message(entry, placement, limits, std::span(&event, 1));
  if (!admitted) return std::unexpected(mapped(std::move(admitted.error())));
  return std::move(*admitted);
}

}  // namespace

AppError queue_full_error() {
  return AppError::make(409, "queue_full",
                        "a chat holds at most " + std::to_string(kMaxQueuedPerConversation) + " queued messages");
}

Result<QueuedMessageRecord> enqueue_message(const AppState& state, const ConversationRecord& conversation,
                                            const Principal& principal, QueuedInput input) {
  auto people = release_gate_status(state);
  if (!people) return std::unexpected(std::move(people.error()));
  QueuedMessageRecord entry = new_entry(state, conversation, principal);
  entry.text = std::move(input.text);
  for (TurnAttachment& a : input.attachments)
    entry.attachments.push_back(ChatAttachment{std::move(a.file_id), std::move(a.name)});
  entry.model = std::move(input.model);
  entry.agent_id = std::move(input.agent_id);
  if (input.context) entry.context = std::move(*input.context);
  entry.client_message_id = std::move(input.client_message_id);
  entry.source = input.source;
  entry.relay = std::move(input.relay);
  entry.shared_sources_only = input.shared_sources_only;
  entry.mentions = std::move(input.mentions);
  entry.quote = std::move(input.quote);
  entry.turn_agents = std::move(input.turn_agents);
  entry.interface_locale = input.interface_locale;
  entry.follow_up_of = std::move(input.follow_up_of);

  store::QueueLimits limits{.per_conversation = kMaxQueuedPerConversation, .per_author = std::nullopt};
  if (*people) limits.per_author = kMaxQueuedPerPerson;
  auto admitted = admit(state, principal, conversation, entry, store::QueuePlacement::Last, limits);
  if (!admitted) return std::unexpected(std::move(admitted.error()));
  switch (admitted->admission) {
    case store::QueueAdmission::Added:
    case store::QueueAdmission::Repeat: return std::move(admitted->entry);
    case store::QueueAdmission::QueueFull: return std::unexpected(queue_full_error());
    case store::QueueAdmission::AuthorFull: break;
  }
  return std::unexpected(AppError::make(
      409, "queue_full_for_person",
      "one person queues at most " + std::to_string(kMaxQueuedPerPerson) + " messages in a chat"));
}

Result<void> queue_follow_up_turns(const AppState& state, const Principal& principal,
                                   const ConversationRecord& conversation, std::string_view message_id,
                                   const std::vector<std::string>& agents) {
  if (agents.empty()) return {};
  QueuedMessageRecord entry = new_entry(state, conversation, principal);
  entry.turn_agents = agents;
  entry.follow_up_of = std::string(message_id);
  auto admitted = admit(state, principal, conversation, entry, store::QueuePlacement::First,
                        store::QueueLimits{.per_conversation = kMaxQueuedPerConversation, .per_author = std::nullopt});
  if (!admitted) return std::unexpected(std::move(admitted.error()));
  return {};
}

Result<QueuedAnswer> queue_or_start(const AppState& state, const ConversationRecord& conversation,
                                    const Principal& principal, QueuedInput input) {
  input.source = principal.session ? QueueSource::Web : QueueSource::Api;
  input.shared_sources_only = false;
  input.relay.reset();
  auto entry = enqueue_message(state, conversation, principal, std::move(input));
  if (!entry) return std::unexpected(std::move(entry.error()));
  auto started = start_queued_turn(state, conversation.organisation_id, conversation.id);
  if (!started) return std::unexpected(std::move(started.error()));
  return QueuedAnswer{queued_message_view(*entry), std::move(*started)};
}

namespace {

// The agents of an entry's turn: the first answers now (none: the built-in assistant),
// the others later. Entries name agents by id; `rux` always stands, a space agent only
// while the space still offers it.
struct EntryAgents {
  bool listed = false;
  std::optional<std::string> now;
  std::vector<std::string> later;
  bool dropped = false;
};

Result<EntryAgents> entry_turn_agents(const AppState& state, const ConversationRecord& conversation,
                                      const QueuedMessageRecord& entry) {
  EntryAgents out;
  if (entry.turn_agents.empty()) return out;
  std::vector<std::string> offered;
  const bool any_space_agent = std::any_of(entry.turn_agents.begin(), entry.turn_agents.end(),
                                           [](const std::string& a) { return a != kBuiltinAgent; });
  if (any_space_agent && conversation.workspace_id) {
    auto found = offered_space_agents(state, conversation.organisation_id, *conversation.workspace_id);
    if (!found) return std::unexpected(std::move(found.error()));
    offered = std::move(*found);
  }
  std::vector<std::string> kept;
  for (const std::string& agent : entry.turn_agents) {
    const bool stands = agent == kBuiltinAgent || std::find(offered.begin(), offered.end(), agent) != offered.end();
    if (!stands) {
      out.dropped = true;
      continue;
    }
    if (std::find(kept.begin(), kept.end(), agent) == kept.end()) kept.push_back(agent);
  }
  if (kept.empty()) return out;
  out.listed = true;
  if (kept.front() != kBuiltinAgent) out.now = kept.front();
  out.later.assign(kept.begin() + 1, kept.end());
  return out;
}

std::string entry_turn_key(const QueuedMessageRecord& entry) {
  if (entry.client_message_id) return entry.conversation_id + ":" + *entry.client_message_id;
  return entry.conversation_id + ":queue:" + entry.id;
}

// The files of the entry that still resolve in the conversation's space; the others
// are left out.
std::vector<TurnAttachment> entry_attachments(const AppState& state, const ConversationRecord& conversation,
                                              const QueuedMessageRecord& entry) {
  std::vector<TurnAttachment> out;
  if (!conversation.workspace_id) return out;
  for (const ChatAttachment& a : entry.attachments) {
    const std::string id[] = {a.file_id};
    auto resolved = resolve_attachments(state, conversation.organisation_id, *conversation.workspace_id, id);
    if (resolved && !resolved->empty()) out.push_back(std::move(resolved->front()));
  }
  return out;
}

void enqueue_relay(jobs::JobQueue& queue, const Principal& principal,
                   const ConversationRecord& conversation, const ChatTarget& target, std::string_view run_id) {
  jobs::ChatRelayPayload payload{.organisation_id = conversation.organisation_id,
                                 .workspace_id = conversation.workspace_id.value_or(""),
                                 .conversation_id = conversation.id,
                                 .run_id = std::string(run_id),
                                 .turn_job_id = std::string(run_id),
                                 .user_id = principal.user_id(),
                                 .target = jobs::ChatTarget{},
                                 .placeholder_message_id = std::nullopt,
                                 .locale = std::nullopt};
  payload.target.platform = target.platform;
  payload.target.installation_id = target.installation_id;
  payload.target.platform_workspace_id = target.platform_workspace_id;
  payload.target.channel_id = target.channel_id;
  payload.target.thread_root = target.thread_root;
  payload.target.teams_service_url = target.teams_service_url;
  jobs::NewJob job{.job_type = "chat.relay",
                   .payload = jobs::payload_value(payload),
                   .id = std::nullopt,
                   .idempotency_key = "chat-relay:" + std::string(run_id),
                   .organisation_id = conversation.organisation_id,
                   .created_by = principal.user_id(),
                   .resource_id = conversation.id,
                   .max_attempts = std::nullopt,
                   .delay = std::nullopt,
                   .timeout = std::nullopt,
                   .priority = JobPriority::Normal};
  // The turn has started whatever becomes of its relay.
  (void)queue.enqueue(std::move(job));
}

// Posts the started entry as its author and enqueues its turn under `run_id`. `stored`
// names the message once it is stored, also when a later step fails.
Result<void> post_queued_entry(const AppState& state, ConversationRecord conversation,
                               const QueuedMessageRecord& entry, std::string_view run_id,
                               std::optional<std::string>& stored) {
  auto principal =
      turn::authenticate_job_actor(state, conversation.organisation_id, entry.author_id, entry.principal_type);
  if (!principal) return std::unexpected(std::move(principal.error()));
  if (principal->service_identity) principal->service_identity->api_key_id = entry.api_key_id;

  // The author's right to post, checked again whatever the gate and the chat's agent:
  // a person removed from the space while the message waited must not post through it.
  const std::string space = conversation.workspace_id.value_or("");
  auto fresh = load_writable_conversation(state, *principal, conversation.organisation_id, space, conversation.id);
  if (!fresh) return std::unexpected(std::move(fresh.error()));
  conversation = std::move(*fresh);

  auto settled = settle_chat_agent(state, conversation, entry.agent_id);
  if (!settled) return std::unexpected(std::move(settled.error()));
  auto agents = entry_turn_agents(state, conversation, entry);
  if (!agents) return std::unexpected(std::move(agents.error()));
  const std::optional<std::string> turn_agent = agents->listed ? agents->now : settled->agent;
  std::optional<std::string_view> requested_model;
  if (entry.model && !settled->fell_back && !agents->dropped && turn_agent == settled->agent)
    requested_model = *entry.model;

  auto worker = require_agent_worker(state, job_kind_for(turn_agent));
  if (!worker) return std::unexpected(std::move(worker.error()));
  std::optional<std::string_view> model_agent;
  if (turn_agent) model_agent = *turn_agent;
  auto model = choose_turn_model(state, *principal, conversation.organisation_id, space, model_agent, requested_model);
  if (!model) return std::unexpected(std::move(model.error()));
  if (auto paid = check_turn_billing(state, conversation.organisation_id, conversation.workspace_id, *model,
                                     turn_agent, *principal);
      !paid)
    return std::unexpected(std::move(paid.error()));

  std::string in_reply_to;
  if (entry.follow_up_of) {
    in_reply_to = *entry.follow_up_of;
  } else {
    SendMessage body;
    body.text = entry.text;
    if (entry.context.organisation_id || entry.context.user_id) body.context = entry.context;
    body.client_message_id = entry.client_message_id;
    body.interface_locale = entry.interface_locale;
    std::optional<MessageQuote> quoted;
    if (entry.quote) {
      quoted.emplace();
      quoted->message_id = *entry.quote;
    }
    const std::vector<TurnAttachment> files = entry_attachments(state, conversation, entry);
    auto posted = store_posted_message(state, *principal, conversation, entry.text, body, files, quoted,
                                       entry.mentions, run_id);
    if (!posted) return std::unexpected(std::move(posted.error()));
    in_reply_to = posted->id;
    stored = in_reply_to;
  }
  if (auto claimed = claim_conversation_run(state, conversation, run_id); !claimed)
    return std::unexpected(std::move(claimed.error()));
  if (auto later = queue_follow_up_turns(state, *principal, conversation, in_reply_to, agents->later); !later)
    return std::unexpected(std::move(later.error()));

  auto job = enqueue_turn_job(state, **worker, *principal, conversation,
                              TurnInput{.model = *model,
                                        .context = entry.context,
                                        .turn_key = entry_turn_key(entry),
                                        .run_id = std::string(run_id),
                                        .agent = turn_agent.value_or(std::string(kBuiltinAgent)),
                                        .in_reply_to = in_reply_to},
                              TurnCarry{entry.shared_sources_only, entry.resume_ask_id});
  if (!job) return std::unexpected(std::move(job.error()));
  if (entry.relay) enqueue_relay(**worker, *principal, conversation, *entry.relay, run_id);
  return {};
}

// The entry goes back one version up and the queue pauses with `failed`. A message it
// had already stored stays, and the entry comes back as a turn on that message, so
// starting it again does not post the message a second time.
Result<void> return_and_pause(const AppState& state, const ConversationRecord& conversation,
                              const QueuedMessageRecord& entry, std::string_view run_id,
                              const std::optional<std::string>& stored) {
  QueuedMessageRecord back = entry;
  if (stored) back.follow_up_of = *stored;
  back.version += 1;
  back.updated_at = state.clock->now();
  auto returned = state.stores.conversation_ux->return_started_message(back, run_id);
  if (!returned) return std::unexpected(mapped(std::move(returned.error())));
  events::ConversationQueuePaused paused;
  paused.conversation_id = conversation.id;
  paused.reason = std::string(enum_text(QueuePauseReason::Failed));
  paused.run_id = std::string(run_id);
  const OutboxEvent event = queue_event(state, std::nullopt, conversation,
                                        events::Payload::conversation_queue_paused(std::move(paused)));
  auto written = state.stores.conversation_ux->set_queue_paused(conversation.organisation_id, conversation.id,
                                                                QueuePauseReason::Failed, std::span(&event, 1));
  if (!written) return std::unexpected(mapped(std::move(written.error())));
  return {};
}

// With the run slot held under `run_id`: the first waiting entry that can be posted.
Result<std::optional<StartedEntry>> start_turn_job(const AppState& state, const ConversationRecord& conversation,
                                                   std::string_view run_id) {
  for (;;) {
    auto waiting = state.stores.conversation_ux->list_queue(conversation.organisation_id, conversation.id);
    if (!waiting) return std::unexpected(mapped(std::move(waiting.error())));
    if (waiting->paused || waiting->entries.empty()) return std::optional<StartedEntry>{};
    const QueuedMessageRecord entry = waiting->entries.front();

    events::QueuedMessageStarted started;
    started.conversation_id = conversation.id;
    started.queued_message_id = entry.id;
    started.run_id = std::string(run_id);
    const OutboxEvent event = queue_event(state, std::nullopt, conversation,
                                          events::Payload::conversation_queued_message_started(std::move(started)));
    auto marked = state.stores.conversation_ux->mark_queued_started(entry, run_id, std::span(&event, 1));
    if (!marked) return std::unexpected(mapped(std::move(marked.error())));
    if (*marked != store::QueuedMessageOutcome::Applied) continue;  // edited, removed or taken meanwhile

    std::optional<std::string> stored;
    auto posted = post_queued_entry(state, conversation, entry, run_id, stored);
    if (posted) return StartedEntry{entry.id, std::string(run_id)};

    const AppError& failure = posted.error();
    const bool skippable = failure.code == "invalid_agent" || failure.status == 403 || failure.status == 404;
    if (skippable) {
      auto people = release_gate_status(state);
      if (!people) return std::unexpected(std::move(people.error()));
      if (*people) {
        if (failure.code == "invalid_agent") {
          std::optional<std::string> named = entry.turn_agents.empty()
                                                 ? conversation.agent_id
                                                 : std::optional<std::string>(entry.turn_agents.front());
          if (named) {
            ConversationRecord at = conversation;
            if (auto noticed = append_disabled_agents_notice(state, at, {*named}); !noticed)
              return std::unexpected(std::move(noticed.error()));
          }
        }
        continue;  // the entry stays started: skipped
      }
    }
    if (auto paused = return_and_pause(state, conversation, entry, run_id, stored); !paused)
      return std::unexpected(std::move(paused.error()));
    return std::optional<StartedEntry>{};
  }
}

}  // namespace

Result<std::optional<StartedEntry>> start_queued_turn(const AppState& state, std::string_view organisation_id,
                                                      std::string_view conversation_id) {
  if (!state.job_queue) return std::optional<StartedEntry>{};
  auto waiting = state.stores.conversation_ux->list_queue(organisation_id, conversation_id);
  if (!waiting) return std::unexpected(mapped(std::move(waiting.error())));
  if (waiting->paused || waiting->entries.empty()) return std::optional<StartedEntry>{};
  auto found = state.stores.conversations->get_conversation(organisation_id, conversation_id);
  if (!found) return std::unexpected(mapped(std::move(found.error())));
  if (!*found) return std::optional<StartedEntry>{};
  const ConversationRecord& conversation = **found;

  const std::string run_id = state.ids->next().to_string();
  bool taken = false;
  for (int attempt = 0; attempt < kRunClaimAttempts && !taken; ++attempt) {
    const store::StoredClaim claim{run_id, std::nullopt, state.clock->now()};
    auto holder = state.stores.conversations->start_run(organisation_id, conversation_id, claim);
    if (!holder) return std::unexpected(mapped(std::move(holder.error())));
    if (!*holder) {
      taken = true;
      break;
    }
    auto stale = run_is_stale(state, **holder);
    if (!stale) return std::unexpected(std::move(stale.error()));
    if (!*stale) return std::optional<StartedEntry>{};  // the running turn advances the queue when it ends
    auto cleared = state.stores.conversations->delete_run_if_unchanged(organisation_id, conversation_id, **holder);
    if (!cleared) return std::unexpected(mapped(std::move(cleared.error())));
  }
  if (!taken) return std::optional<StartedEntry>{};

  auto started = start_turn_job(state, conversation, run_id);
  if (started && *started) return started;
  if (auto released = release_conversation_lease(state, conversation, run_id); !released)
    return std::unexpected(std::move(released.error()));
  return started;
}

}  // namespace rux::conversations
