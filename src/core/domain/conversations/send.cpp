#include "core/domain/conversations/send.hpp"

#include <array>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value_from.hpp>

#include "base/json_writer.hpp"
#include "base/record_codec_impl.hpp"
#include "base/text_hash.hpp"
#include "base/unicode_text.hpp"
#include "base/validators.hpp"
#include "base/random.hpp"
#include "base/sleeper.hpp"
#include "core/agent/model/model_slot.hpp"
#include "core/agent/turn/conversation_runs.hpp"
#include "core/app_state.hpp"
#include "core/domain/conversations/access.hpp"
#include "core/domain/conversations/attachments.hpp"
#include "core/domain/conversations/chat_agent.hpp"
#include "core/domain/conversations/join.hpp"
#include "core/domain/conversations/lease.hpp"
#include "core/domain/conversations/post.hpp"
#include "core/domain/conversations/post_billing.hpp"
#include "core/domain/conversations/prepare_post.hpp"
#include "core/domain/conversations/quotes.hpp"
#include "core/domain/conversations/run_lookup.hpp"
#include "core/domain/conversations/run_stream.hpp"
#include "core/domain/conversations/title.hpp"
#include "core/domain/conversations/turn_agent.hpp"
#include "core/domain/conversations/turn_text.hpp"
#include "core/domain/release_gate/release_gate.hpp"
#include "core/domain/spaces/space_access.hpp"
#include "core/identity/principal.hpp"
#include "core/jobs/job_payloads.hpp"
#include "core/jobs/job_queue.hpp"
#include "core/jobs/turn_jobs.hpp"
#include "core/service_config.hpp"
#include "core/store/conversation_store.hpp"
#include "core/store/store_error.hpp"

RUX_RECORD_CODEC(rux::conversations::QuoteInput)
RUX_RECORD_CODEC(rux::conversations::SendMessage)

namespace rux::conversations {
namespace {

constexpr std::string_view kTurnJob = jobs::kAgentTurnJob;
constexpr std::string_view kSpaceTurnJob = jobs::kSpaceAgentTurnJob;
constexpr std::chrono::milliseconds kTurnTimeLimit{3'600'000};
constexpr int kMaxAppendRetries = 20;

std::size_t count_chars(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

AppError client_message_id_taken_error() {
  return AppError::make(409, "conflict", "client_message_id names another person's message in this chat");
}

AppError assistant_not_configured() {
  return AppError::make(503, "agent_unavailable", "the assistant is not configured");
}

}  // namespace

std::string_view job_kind_for(const std::optional<std::string>& agent) {
  return agent && *agent != "rux" ? kSpaceTurnJob : kTurnJob;
}

// The conversation as loaded for a write: readable, in a space where the caller may
// converse (refused in an archived space).
Result<ConversationRecord> load_writable_conversation(const AppState& state, const Principal& principal,
                                                      std::string_view organisation_id, std::string_view workspace_id,
                                                      std::string_view conversation_id) {
  auto conversation = load_readable_conversation(state, principal, workspace_id, conversation_id);
  if (!conversation) return conversation;
  auto access = authorize_workspace(state, principal, organisation_id, workspace_id, WorkspaceAction::Converse);
  if (!access) return std::unexpected(std::move(access.error()));
  auto open = release_gate_status(state);
  if (!open) return std::unexpected(std::move(open.error()));
  if (!*open) return conversation;
  ChannelCache cache;
  auto people = load_participants(state, *conversation, cache);
  if (!people) return std::unexpected(std::move(people.error()));
  if (!is_posting_participant(principal, *people))
    return std::unexpected(AppError::make(403, "not_a_participant", "join this conversation first"));
  if (people->channel_readers && people->channel_readers->archived) return std::unexpected(channel_archived_error());
  return conversation;
}

Result<std::optional<JobRecord>> job_by_turn_key(const AppState& state, std::string_view organisation_id,
                                                 std::string_view turn_key) {
  auto& jobs = *state.job_queue->store();
  for (const std::string_view kind : {kTurnJob, kSpaceTurnJob}) {
    auto id = jobs.find_job_by_key(kind, organisation_id, turn_key);
    if (!id) return std::unexpected(store::store_error_to_app_error(std::move(id.error())));
    if (!*id) continue;
    auto job = jobs.get_job(**id);
    if (!job) return std::unexpected(store::store_error_to_app_error(std::move(job.error())));
    if (*job) return std::move(*job);
  }
  return std::optional<JobRecord>{};
}

namespace {

// The space's record of the conversation's latest turn, written on the way out: at most
// 2 s are spent on it and its outcome changes nothing. A job found by its turn key keeps
// its own creation time.
void record_enqueued_turn(const AppState& state, jobs::JobQueue& queue, std::string_view organisation_id,
                          const ConversationRecord& conversation, const jobs::EnqueuedJob& enqueued) {
  if (!state.stores.turns || !state.sleeper) return;
  JobRecord job;
  job.id = enqueued.job_id;
  job.organisation_id = std::string(organisation_id);
  job.resource_id = conversation.id;
  if (enqueued.created_at) {
    job.created_at = *enqueued.created_at;
  } else {
    auto found = queue.store()->get_job(enqueued.job_id);
    if (!found || !*found) return;
    job.created_at = (*found)->created_at;
  }
  turn::sync_turn_index(std::make_shared<AppState>(state), job, JobStatus::Queued);
}

}  // namespace

Result<void> claim_conversation_run(const AppState& state, const ConversationRecord& conversation,
                                    std::string_view run_id) {
  auto claimed = state.stores.conversations->renew_run(conversation.organisation_id, conversation.id, run_id);
  if (!claimed) return std::unexpected(store::store_error_to_app_error(std::move(claimed.error())));
  if (!*claimed)
    return std::unexpected(AppError::make(409, "run_in_progress",
                                          "the assistant is already answering another message in this chat"));
  return {};
}

namespace {

// Appends the message at the conversation's next seq, retrying after a pause while other
// writers take the number. The pauses add up to about 30 s, as long as a claim without a
// job stays fresh, so the claim is renewed before each retry: no other post may judge
// the chat abandoned while this one waits to store.
Result<void> append_posted_message(const AppState& state, ConversationRecord& conversation,
                                   const ChatMessage& message, const std::string& api_json,
                                   std::string_view run_id, std::stop_token stop) {
  const std::string chat_json = message.serialize();
  std::int64_t seq = conversation.message_count;
  for (int retries = 0;; ++retries) {
    auto appended = state.stores.conversations->append_message(
        conversation.organisation_id, conversation.id,
        StoredMessage{message.id, seq, message.created_at, chat_json, api_json});
    if (appended) {
      auto posted = post_message(state, conversation, message, seq);
      if (!posted) return std::unexpected(std::move(posted.error()));
      return {};
    }
    if (!appended.error().is_conflict())
      return std::unexpected(store::store_error_to_app_error(std::move(appended.error())));
    if (retries == kMaxAppendRetries)
      return std::unexpected(
          AppError::make(409, "chat_busy", "the chat changed too often to store this message; send it again"));
    if (stop.stop_requested()) return std::unexpected(request_stopped_error());
    state.sleeper->sleep_for(store_retry_pause(state, retries + 1));
    if (stop.stop_requested()) return std::unexpected(request_stopped_error());
    auto renewed = state.stores.conversations->renew_run(conversation.organisation_id, conversation.id, run_id);
    if (!renewed) return std::unexpected(store::store_error_to_app_error(std::move(renewed.error())));
    if (!*renewed) return std::unexpected(run_claim_lost_error());
    auto last = state.stores.conversations->last_message(conversation.organisation_id, conversation.id);
    if (!last) return std::unexpected(store::store_error_to_app_error(std::move(last.error())));
    seq = *last ? (*last)->seq + 1 : 0;
  }
}

}  // namespace

Result<ChatMessage> store_posted_message(const AppState& state, const Principal& principal,
                                         ConversationRecord& conversation, const std::string& text,
                                         const SendMessage& body, std::span<const TurnAttachment> attachments,
                                         const std::optional<MessageQuote>& quoted,
                                         std::span<const std::string> mentions,
                                         std::optional<std::string_view> run_id, std::stop_token stop) {
  ViewingContext viewing;
  if (body.context) viewing = {body.context->organisation_id, body.context->user_id};
  std::optional<std::string_view> client_id;
  if (body.client_message_id) client_id = *body.client_message_id;
  std::optional<std::string_view> quote;
  if (quoted) quote = quoted->message_id;
  TurnTextInput input{.conversation_id = conversation.id,
                      .text = text,
                      .viewing = std::move(viewing),
                      .attachments = attachments,
                      .mentions = mentions,
                      .client_message_id = client_id,
                      .quote = quote,
                      .origin = std::nullopt,
                      .interface_locale = body.interface_locale,
                      .author_block = std::nullopt};
  TurnText built = turn_context_text(state, principal, input);

  auto found = find_conversation_message(state, conversation.organisation_id, conversation.id, built.message.id);
  if (!found) return std::unexpected(std::move(found.error()));
  if (*found) {
    auto stored = ChatMessage::deserialize((*found)->chat_json);
    if (!stored) return std::unexpected(AppError::internal());
    // The same client id from someone else names their message, not a repeat of this one.
    if (!stored->author || stored->author->type != built.message.author->type ||
        stored->author->id != built.message.author->id)
      return std::unexpected(client_message_id_taken_error());
    auto posted = post_message(state, conversation, *stored, (*found)->seq);
    if (!posted) return std::unexpected(std::move(posted.error()));
    return std::move(*stored);
  }
  if (conversation.title.empty()) conversation.title = conversation_title_from_text(text);
  boost::json::array model_messages;
  model_messages.push_back(std::move(built.model_message));
  const std::string api_json = to_json_text(model_messages, KeyOrder::Insertion);
  if (run_id) {
    auto stored = append_posted_message(state, conversation, built.message, api_json, *run_id, stop);
    if (!stored) return std::unexpected(std::move(stored.error()));
  } else {
    auto stored = store_chat_message(state, conversation, built.message, api_json, stop);
    if (!stored) return std::unexpected(std::move(stored.error()));
  }
  return std::move(built.message);
}

Result<std::string> check_required_text_field(std::string_view field, std::string_view value, std::size_t max_chars) {
  const std::string_view trimmed = trim_white_space(value);
  if (trimmed.empty()) return std::unexpected(field_required(field));
  if (count_chars(trimmed) > max_chars) return std::unexpected(field_too_long(field, max_chars));
  return std::string(trimmed);
}

Result<void> check_client_message_id(std::string_view value) {
  const bool ok = !value.empty() && value.size() <= kMaxClientMessageIdLength &&
                  std::all_of(value.begin(), value.end(), [](char c) {
                    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_';
                  });
  if (ok) return {};
  return std::unexpected(AppError::validation("client_message_id", "invalid_id",
                                              "client_message_id must be 1-" +
                                                  std::to_string(kMaxClientMessageIdLength) +
                                                  " letters, digits, '-' or '_'"));
}

Result<jobs::JobQueue*> require_agent_worker(const AppState& state, std::string_view job_type) {
  if (!state.job_queue) return std::unexpected(assistant_not_configured());
  // The built-in assistant's turns need a model: without a provider key its slot is
  // empty and a turn could only fail.
  if (job_type == kTurnJob && state.model_slot && !state.model_slot->get())
    return std::unexpected(assistant_not_configured());
  auto taken = state.job_queue->has_worker_for(job_type);
  if (!taken || !*taken) return std::unexpected(assistant_not_configured());
  return state.job_queue.get();
}

Result<std::string> check_turn_message(const AppState& state, std::string_view text,
                                       const std::optional<std::string>& client_message_id) {
  auto worker = require_agent_worker(state, kTurnJob);
  if (!worker) return std::unexpected(std::move(worker.error()));
  auto trimmed = check_required_text_field("text", text, kMaxMessageChars);
  if (!trimmed) return std::unexpected(std::move(trimmed.error()));
  if (client_message_id) {
    auto checked = check_client_message_id(*client_message_id);
    if (!checked) return std::unexpected(std::move(checked.error()));
  }
  return trimmed;
}

Result<std::string> enqueue_turn_job(const AppState& state, jobs::JobQueue& queue, const Principal& principal,
                                     const ConversationRecord& conversation, const TurnInput& input,
                                     const TurnCarry& carry) {
  std::optional<std::string> agent = input.agent ? input.agent : conversation.agent_id;
  if (agent && *agent == "rux") agent.reset();
  bool shared_only = carry.shared_sources_only;
  if (!shared_only) {
    auto gate = release_gate_status(state);
    if (!gate) return std::unexpected(std::move(gate.error()));
    shared_only = *gate;
  }

  jobs::AgentTurnPayload payload{
      .organisation_id = principal.organisation_id(),
      .user_id = principal.user_id(),
      .conversation_id = conversation.id,
      .model = input.model,
      .context = input.context ? jobs::TurnContext{input.context->organisation_id, input.context->user_id}
                               : jobs::TurnContext{},
      .principal_type = principal.service_identity ? MemberType::ServiceIdentity : MemberType::User,
      .api_key_id = principal.service_identity ? principal.service_identity->api_key_id : std::nullopt,
      .trigger = std::nullopt,
      .shared_sources_only = shared_only,
      .agent_id = agent,
      .in_reply_to = input.in_reply_to,
      .resume_ask_id = carry.resume_ask_id};
  jobs::NewJob job{.job_type = std::string(job_kind_for(agent)),
                   .payload = jobs::payload_value(payload),
                   .id = input.run_id,
                   .idempotency_key = input.turn_key,
                   .organisation_id = principal.organisation_id(),
                   .created_by = principal.user_id(),
                   .resource_id = conversation.id,
                   .max_attempts = 1,
                   .delay = std::nullopt,
                   .timeout = kTurnTimeLimit,
                   .priority = JobPriority::High};
  auto enqueued = queue.enqueue(std::move(job));
  if (enqueued) {
    if (conversation.workspace_id) record_enqueued_turn(state, queue, principal.organisation_id(), conversation, *enqueued);
    return enqueued->job_id;
  }
  if (input.run_id) (void)release_conversation_lease(state, conversation, *input.run_id);
  // A store that is briefly away is the store's outage, answered so the client retries.
  if (enqueued.error().store_error && store::store_error_is_unavailable(*enqueued.error().store_error))
    return std::unexpected(store::store_error_to_app_error(*enqueued.error().store_error));
  return std::unexpected(
      AppError::make(503, "agent_unavailable", "the assistant is unavailable right now, try again shortly"));
}

Result<SentMessage> send_message_and_start_turn(const AppState& state, const Principal& principal,
                                                std::string_view organisation_id, std::string_view workspace_id,
                                                std::string_view conversation_id, SendMessage body,
                                                std::optional<std::string_view> last_event_id, std::stop_token stop,
                                                const PreparedPost* prepared) {
  auto text = check_turn_message(state, body.text, body.client_message_id);
  if (!text) return std::unexpected(std::move(text.error()));
  auto after = parse_last_event_id(last_event_id);
  if (!after) return std::unexpected(std::move(after.error()));
  auto conversation = load_writable_conversation(state, principal, organisation_id, workspace_id, conversation_id);
  if (!conversation) return std::unexpected(std::move(conversation.error()));

  std::optional<std::string> turn_key;
  std::optional<JobRecord> repeat;
  if (body.client_message_id) {
    turn_key = conversation->id + ":" + *body.client_message_id;
    auto found = job_by_turn_key(state, principal.organisation_id(), *turn_key);
    if (!found) return std::unexpected(std::move(found.error()));
    repeat = std::move(*found);
  }
  if (repeat) {
    // The first request's run, when the caller may follow it here.
    auto run = lookup_run(state, principal, *conversation, repeat->id);
    if (!run) return std::unexpected(std::move(run.error()));
    return SentMessage{StartedTurn{std::move(*run), std::move(*conversation), *after}, std::nullopt, std::nullopt};
  }

  auto quoted = resolve_quote(state, *conversation, body.quote, std::nullopt);
  if (!quoted) return std::unexpected(std::move(quoted.error()));
  auto attachments = resolve_attachments(state, organisation_id, workspace_id, body.attachments);
  if (!attachments) return std::unexpected(std::move(attachments.error()));

  std::optional<std::string_view> asked;
  if (body.agent_id) asked = *body.agent_id;
  std::optional<std::string_view> requested_model;
  if (body.model) requested_model = *body.model;
  std::optional<PostRouting> routing;
  if (prepared) {
    routing = PostRouting{PostAgent{prepared->agent, prepared->agent_fell_back}, std::nullopt};
    if (!prepared->turn_agents.empty()) routing->first_turn_agent = prepared->turn_agents.front();
  }
  auto choice = choose_turn(state, principal, organisation_id, workspace_id, *conversation, asked, requested_model,
                            routing ? &*routing : nullptr);
  if (!choice) return std::unexpected(std::move(choice.error()));
  std::optional<std::string_view> requested;
  if (choice->chat_agent) requested = *choice->chat_agent;

  const std::string fresh_run = state.ids->next().to_string();
  std::optional<std::string_view> client_id;
  if (body.client_message_id) client_id = *body.client_message_id;
  const std::vector<std::string> no_agents;
  const std::vector<std::string>& mentions = prepared ? prepared->mentions : no_agents;
  const std::vector<std::string>& disabled = prepared ? prepared->disabled_agents : no_agents;
  // A busy chat: the message waits in its queue (or, when it was stored already, a turn
  // on the stored message does) and starts by itself once the chat is free.
  auto queue_instead = [&](const ConversationRecord& at, std::optional<std::string> stored_id) -> Result<SentMessage> {
    QueuedInput input;
    input.text = *text;
    input.attachments = *attachments;
    // A requested model the chat's agent set aside is not queued with the message.
    if (requested_model && choice->model == *requested_model) input.model = choice->model;
    input.agent_id = choice->chat_agent;
    input.context = body.context;
    input.client_message_id = body.client_message_id;
    input.mentions = mentions;
    if (*quoted) input.quote = (*quoted)->message_id;
    if (prepared) input.turn_agents = prepared->turn_agents;
    input.interface_locale = body.interface_locale;
    input.follow_up_of = std::move(stored_id);
    auto queued = queue_or_start(state, at, principal, std::move(input));
    if (!queued) return std::unexpected(std::move(queued.error()));
    if (!disabled.empty()) {
      if (auto notice = post_disabled_agents_notice(state, at.organisation_id, at.id, disabled); !notice)
        return std::unexpected(std::move(notice.error()));
    }
    return SentMessage{std::nullopt, std::nullopt, std::move(*queued)};
  };
  auto run_id = acquire_conversation_lease(state, *conversation, fresh_run, client_id, stop);
  if (!run_id && run_id.error().code == "run_in_progress") return queue_instead(*conversation, std::nullopt);
  if (!run_id) return std::unexpected(std::move(run_id.error()));
  auto fresh = load_writable_conversation(state, principal, organisation_id, workspace_id, conversation_id);
  if (!fresh) {
    (void)release_conversation_lease(state, *conversation, *run_id);
    return std::unexpected(std::move(fresh.error()));
  }
  auto agent_now = ensure_same_chat_agent(*fresh, requested);
  if (!agent_now || *agent_now != choice->chat_agent) {
    (void)release_conversation_lease(state, *fresh, *run_id);
    if (!agent_now) return std::unexpected(std::move(agent_now.error()));
    return std::unexpected(AppError::make(422, "invalid_agent",
                                          "another message chose this chat's agent first; send again to use it"));
  }
  auto stored =
      store_posted_message(state, principal, *fresh, *text, body, *attachments, *quoted, mentions, *run_id, stop);
  if (!stored) {
    (void)release_conversation_lease(state, *fresh, *run_id);
    return std::unexpected(std::move(stored.error()));
  }
  auto claimed = claim_conversation_run(state, *fresh, *run_id);
  if (!claimed && claimed.error().code == "run_in_progress") return queue_instead(*fresh, stored->id);
  if (!claimed) return std::unexpected(std::move(claimed.error()));
  // The further routed agents answer after this turn, from the head of the queue; the
  // notice of addressed agents no longer offered follows the stored message.
  if (prepared && prepared->turn_agents.size() > 1) {
    const std::vector<std::string> further(prepared->turn_agents.begin() + 1, prepared->turn_agents.end());
    if (auto later = queue_follow_up_turns(state, principal, *fresh, stored->id, further); !later)
      return std::unexpected(std::move(later.error()));
  }
  if (!disabled.empty()) {
    if (auto notice = append_disabled_agents_notice(state, *fresh, disabled); !notice)
      return std::unexpected(std::move(notice.error()));
  }

  auto job_id = enqueue_turn_job(state, *choice->queue, principal, *fresh,
                                 TurnInput{.model = choice->model,
                                           .context = body.context,
                                           .turn_key = turn_key,
                                           .run_id = *run_id,
                                           .agent = choice->agent,
                                           .in_reply_to = stored->id});
  if (!job_id) return std::unexpected(std::move(job_id.error()));
  auto run = lookup_run(state, principal, *fresh, *job_id);
  if (!run) return std::unexpected(std::move(run.error()));
  return SentMessage{StartedTurn{std::move(*run), std::move(*fresh), *after}, std::nullopt, std::nullopt};
}

namespace {

// A post no agent answers: stored without a lease, a worker or a billing gate.
Result<ChatMessage> post_message_without_turn(const AppState& state, const Principal& principal,
                                              std::string_view organisation_id, std::string_view workspace_id,
                                              std::string_view conversation_id, const SendMessage& body,
                                              const PreparedPost& prepared, std::stop_token stop) {
  // A repeat of a quoting post answers the stored message; its quote is not read again.
  bool repeat = false;
  if (body.quote && body.client_message_id) {
    auto found = find_conversation_message(state, organisation_id, conversation_id,
                                           client_message_uuid(conversation_id, *body.client_message_id));
    if (!found) return std::unexpected(std::move(found.error()));
    repeat = found->has_value();
  }
  std::optional<MessageQuote> quoted;
  if (body.quote && !repeat) {
    auto readable = load_readable_conversation(state, principal, workspace_id, conversation_id);
    if (!readable) return std::unexpected(std::move(readable.error()));
    auto resolved = resolve_quote(state, *readable, body.quote, std::nullopt);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    quoted = std::move(*resolved);
  }
  auto text = check_required_text_field("text", body.text, kMaxMessageChars);
  if (!text) return std::unexpected(std::move(text.error()));
  if (body.client_message_id) {
    if (auto checked = check_client_message_id(*body.client_message_id); !checked)
      return std::unexpected(std::move(checked.error()));
  }
  auto attachments = resolve_attachments(state, organisation_id, workspace_id, body.attachments);
  if (!attachments) return std::unexpected(std::move(attachments.error()));
  auto conversation = load_writable_conversation(state, principal, organisation_id, workspace_id, conversation_id);
  if (!conversation) return std::unexpected(std::move(conversation.error()));
  auto stored = store_posted_message(state, principal, *conversation, *text, body, *attachments, quoted,
                                     prepared.mentions, std::nullopt, stop);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!prepared.disabled_agents.empty()) {
    if (auto notice = append_disabled_agents_notice(state, *conversation, prepared.disabled_agents); !notice)
      return std::unexpected(std::move(notice.error()));
  }
  return stored;
}

}  // namespace

Result<SentMessage> post_agent_message(const AppState& state, const Principal& principal,
                                       std::string_view organisation_id, std::string_view workspace_id,
                                       std::string_view conversation_id, SendMessage body,
                                       std::optional<std::string_view> last_event_id, std::stop_token stop) {
  auto open = release_gate_status(state);
  if (!open) return std::unexpected(std::move(open.error()));
  if (!*open) {
    return send_message_and_start_turn(state, principal, organisation_id, workspace_id, conversation_id,
                                       std::move(body), last_event_id, stop);
  }
  auto text = check_required_text_field("text", body.text, kMaxMessageChars);
  if (!text) return std::unexpected(std::move(text.error()));
  std::optional<std::string_view> quoted;
  if (body.quote) quoted = body.quote->message_id;
  std::optional<std::string_view> requested;
  if (body.agent_id) requested = *body.agent_id;
  auto prepared = prepare_post(state, principal,
                               PostInput{.organisation_id = organisation_id,
                                         .workspace_id = workspace_id,
                                         .conversation_id = conversation_id,
                                         .text = *text,
                                         .quoted_message_id = quoted,
                                         .requested_agent = requested});
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  if (prepared->turn_agents.empty()) {
    auto stored = post_message_without_turn(state, principal, organisation_id, workspace_id, conversation_id, body,
                                            *prepared, stop);
    if (!stored) return std::unexpected(std::move(stored.error()));
    return SentMessage{std::nullopt, std::move(*stored), std::nullopt};
  }
  return send_message_and_start_turn(state, principal, organisation_id, workspace_id, conversation_id,
                                     std::move(body), last_event_id, stop, &*prepared);
}

}  // namespace rux::conversations
