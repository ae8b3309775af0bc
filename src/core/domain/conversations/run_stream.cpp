#include "core/domain/conversations/run_stream.hpp"

#include <stop_token>

#include <boost/json/object.hpp>

#include "base/json_writer.hpp"
#include "base/timer_queue.hpp"
#include "core/app_state.hpp"
#include "core/domain/conversations/access.hpp"
#include "core/domain/conversations/authors.hpp"
#include "core/domain/conversations/quotes.hpp"
#include "core/store/conversation_store.hpp"
#include "core/store/store_error.hpp"
#include "core/domain/spaces/space_events.hpp"
#include "core/events/sse_feed.hpp"
#include "core/identity/principal.hpp"
#include "core/jobs/job_queue.hpp"
#include "records/conversation_records.hpp"

namespace rux::conversations {
namespace {

std::optional<JobStatus> status_of(const boost::json::value& data) {
  const auto* object = data.if_object();
  if (!object) return std::nullopt;
  const auto* status = object->if_contains("status");
  if (!status || !status->is_string()) return std::nullopt;
  return enum_from_text<JobStatus>(std::string_view(status->get_string()));
}

StreamFrame ended_frame(std::uint64_t position, JobStatus status, const std::optional<JobFailure>& failure) {
  boost::json::object data;
  if (failure) {
    data["code"] = failure->code;
    data["message"] = failure->message;
  } else {
    const std::string word(enum_text(status));
    data["code"] = word;
    data["message"] = "the run ended (" + word + ")";
  }
  return {build_sse_frame(position, "error", data), true};
}

void add_aliases(boost::json::value& value, AnswerKeyAlias alias) {
  auto* object = value.if_object();
  if (!object) return;
  std::vector<std::pair<std::string, boost::json::value>> added;
  for (const auto& [key, member] : *object)
    if (auto other = alias(key); other && !object->contains(*other)) added.emplace_back(std::string(*other), member);
  for (auto& [key, member] : added) (*object)[key] = std::move(member);
}

void add_aliases_to_each(boost::json::object& object, std::string_view key, AnswerKeyAlias alias) {
  if (auto* list = object.if_contains(key); list && list->is_array())
    for (boost::json::value& item : list->as_array()) add_aliases(item, alias);
}

// The records embedded in an event's data gain the aliases of their keys.
void alias_embedded_keys(boost::json::object& data, AnswerKeyAlias alias) {
  if (auto* view = data.if_contains("view")) add_aliases(*view, alias);
  add_aliases_to_each(data, "files", alias);
  auto* message = data.if_contains("message");
  if (!message || !message->is_object()) return;
  auto& m = message->as_object();
  add_aliases_to_each(m, "file_links", alias);
  if (auto* parts = m.if_contains("parts"); parts && parts->is_array())
    for (boost::json::value& part : parts->as_array()) {
      if (!part.is_object()) continue;
      if (auto* view = part.as_object().if_contains("view")) add_aliases(*view, alias);
      add_aliases_to_each(part.as_object(), "files", alias);
    }
}

bool is_failed(JobStatus status) {
  return status == JobStatus::Failed || status == JobStatus::Cancelled || status == JobStatus::Dead;
}

// Whether the event becomes a frame: the reply's own events, and the queue's word that
// the run failed; the queue's other entries are its bookkeeping.
bool is_client_event(const jobs::JobEvent& event) {
  if (event.name == "job.status") {
    const auto status = status_of(event.data);
    return status && is_failed(*status);
  }
  if (event.name.starts_with("job.")) return false;
  // A name that would break the frame's lines is not an event a client could read.
  return event.name.find_first_of("\r\n") == std::string::npos;
}

// Whether `caller` started the run: same kind (person or service identity) and id.
bool is_run_requester(const JobRecord& job, const Principal& caller) {
  bool by_identity = false;
  if (const auto* payload = job.payload.if_object())
    if (const auto* type = payload->if_contains("principal_type"); type && type->is_string())
      by_identity = type->get_string() == "service_identity";
  return job.created_by && by_identity == caller.service_identity.has_value() && *job.created_by == caller.user_id();
}

// For a follower who did not start the run: its thinking stays with the requester.
// False drops the event.
bool hide_thinking(jobs::JobEvent& event) {
  if (event.name == "thinking") return false;
  if (event.name == "done")
    if (auto* data = event.data.if_object())
      if (auto* message = data->if_contains("message"); message && message->is_object())
        message->as_object().erase("thinking");
  return true;
}

// The assistant's reply that a run wrote: the last assistant message answering the
// message the run was started for. None when there is none; an error when the
// conversation could not be read.
std::expected<std::optional<ChatMessage>, store::StoreError> find_run_reply(const AppState& state,
                                                                            const JobRecord& job) {
  std::optional<std::string> answers;
  if (const auto* payload = job.payload.if_object())
    if (const auto* id = payload->if_contains("in_reply_to"); id && id->is_string())
      answers = std::string(id->get_string());
  auto conversation = state.stores.conversations->get_conversation(*job.organisation_id, *job.resource_id);
  if (!conversation) return std::unexpected(std::move(conversation.error()));
  if (!*conversation || !answers) return std::optional<ChatMessage>{};
  auto messages = state.stores.conversations->list_messages(*job.organisation_id, *job.resource_id);
  if (!messages) return std::unexpected(std::move(messages.error()));
  for (auto it = messages->rbegin(); it != messages->rend(); ++it) {
    auto message = parse_chat_message(it->chat_json, **conversation);
    if (message && message->role == ChatRole::Assistant && message->in_reply_to == answers) return message;
  }
  return std::optional<ChatMessage>{};
}

// One open stream: what it reads is the run's log; its quiet re-check is the outcome
// check, which asks the job itself whether the run is over once the log has been quiet
// for 5 seconds (the log may have expired, or the run ended without a last event).
class RunStreamFeed final : public events::SseFeed {
 public:
  RunStreamFeed(std::shared_ptr<const AppState> state, std::weak_ptr<TimerQueue> timers, JobRecord job,
                Principal caller, ConversationRecord conversation, std::unique_ptr<jobs::JobEventStream> events,
                std::uint64_t after, AnswerKeyAlias alias, std::shared_ptr<FrameSink> sink)
      : SseFeed(state->sleeper, std::move(timers), std::move(sink), {.keep_alive = kRunKeepAlive, .recheck = kRunOutcomeCheck}),
        state_(std::move(state)),
        job_(std::move(job)),
        caller_(std::move(caller)),
        conversation_(std::move(conversation)),
        events_(std::move(events)),
        after_(after),
        alias_(alias),
        is_requester_(is_run_requester(job_, caller_)) {}

 private:
  void listen() override { events_->on_ready(waker()); }

  // Takes every entry the log holds now; the access re-check runs once per batch.
  void pump() override {
    bool checked = false;
    for (;;) {
      std::expected<jobs::JobEvent, std::string> item;
      const auto polled = events_->poll(item);
      if (polled == jobs::JobEventStream::Polled::Ended) return end();
      if (polled == jobs::JobEventStream::Polled::Empty) break;
      if (!item) return end();  // fell behind the live log: the client resumes by position
      heard();
      if (!is_client_event(*item)) continue;
      // The frame's id counts the reply's events, not the log's: the queue's own
      // entries share the log, and a client's position must not depend on them.
      item->seq = ++sent_;
      if (item->seq <= after_) continue;
      if (!is_requester_ && !hide_thinking(*item)) continue;
      auto frame = to_stream_event(*item, alias_);
      if (!frame) continue;
      if (!checked && !still_readable()) return end();
      checked = true;
      if (!send(std::move(frame->frame), frame->last)) return;
    }
    listen();
  }

  void recheck() override {
    auto job = state_->job_queue->store()->get_job(job_.id);
    if (!job) return;
    if (*job) job_ = std::move(**job);
    if (auto frame = run_outcome_frame(*state_, job_, std::max(sent_, after_), is_requester_, alias_)) {
      if (!still_readable()) return end();
      (void)send(std::move(frame->frame), frame->last);
    }
  }

  void release() override {
    events_->on_ready([] {});  // drops the waker, and with it nothing holds the feed
  }

  // The caller's session is live and the conversation still readable by them.
  bool still_readable() {
    if (!conversation_.workspace_id) return false;
    if (!recheck_space_stream(*state_, caller_, caller_.organisation_id(), *conversation_.workspace_id)) return false;
    return load_readable_conversation(*state_, caller_, *conversation_.workspace_id, conversation_.id).has_value();
  }

  const std::shared_ptr<const AppState> state_;
  JobRecord job_;
  const Principal caller_;
  const ConversationRecord conversation_;
  const std::unique_ptr<jobs::JobEventStream> events_;
  const std::uint64_t after_;  // the client's position: frames up to it are not sent again
  std::uint64_t sent_ = 0;     // the reply's events read so far, sent or not
  const AnswerKeyAlias alias_;
  const bool is_requester_;
};

}  // namespace

std::string build_sse_frame(std::uint64_t position, std::string_view name, const boost::json::value& data,
                            AnswerKeyAlias alias) {
  std::string frame = "id: " + std::to_string(position) + "\nevent: ";
  frame += name;
  frame += "\ndata: ";
  const auto* object = data.if_object();
  if (alias && object &&
      (object->contains("message") || object->contains("view") || object->contains("files"))) {
    boost::json::value aliased = data;
    alias_embedded_keys(aliased.as_object(), alias);
    frame += to_json_text(aliased, KeyOrder::Sorted);
  } else {
    frame += to_json_text(data, KeyOrder::Sorted);
  }
  frame += "\n\n";
  return frame;
}

std::optional<StreamFrame> to_stream_event(const jobs::JobEvent& event, AnswerKeyAlias alias) {
  if (!is_client_event(event)) return std::nullopt;
  if (event.name == "job.status") {
    std::optional<JobFailure> failure;
    if (const auto* error = event.data.as_object().if_contains("error"); error && error->is_object()) {
      const auto* code = error->as_object().if_contains("code");
      const auto* message = error->as_object().if_contains("message");
      if (code && code->is_string() && message && message->is_string())
        failure = JobFailure{std::string(code->get_string()), std::string(message->get_string())};
    }
    return ended_frame(event.seq, *status_of(event.data), failure);
  }
  return StreamFrame{build_sse_frame(event.seq, event.name, event.data, alias),
                     event.name == "done" || event.name == "error"};
}

std::optional<StreamFrame> run_outcome_frame(const AppState& state, const JobRecord& job, std::uint64_t position,
                                             bool for_requester, AnswerKeyAlias alias) {
  if (is_failed(job.status)) return ended_frame(position, job.status, job.error);
  if (job.status == JobStatus::Succeeded) {
    if (job.organisation_id && job.resource_id) {
      auto reply = find_run_reply(state, job);
      if (!reply) return std::nullopt;
      if (*reply) {
        ChatMessage message = std::move(**reply);
        if (!for_requester) message.thinking.clear();
        auto quoted = load_quoted_message(state, *job.organisation_id, *job.resource_id, message);
        if (quoted) message = std::move(*quoted);
        boost::json::object data;
        data["message"] = message.serialize_response(alias);
        return StreamFrame{build_sse_frame(position, "done", data), true};
      }
    }
    boost::json::object data;
    data["code"] = "reply_unavailable";
    data["message"] = "the reply is no longer available; reload the chat";
    return StreamFrame{build_sse_frame(position, "error", data), true};
  }
  return std::nullopt;
}

Result<std::uint64_t> parse_last_event_id(std::optional<std::string_view> header) {
  if (!header) return 0;
  std::string_view text = *header;
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint64_t value = 0;
  bool ok = !text.empty() && text.size() <= 20;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      ok = false;
      break;
    }
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) {
      ok = false;
      break;
    }
    value = value * 10 + digit;
  }
  if (!ok)
    return std::unexpected(
        AppError::make(422, "validation_failed", "Last-Event-ID must be an event id from this stream"));
  return value;
}

Result<void> open_run_stream(const AppState& state, const JobRecord& job, const Principal& caller,
                             const ConversationRecord& conversation, std::uint64_t after, AnswerKeyAlias alias,
                             std::shared_ptr<FrameSink> sink) {
  const auto unavailable = [] {
    return AppError::make(503, "unavailable", "the service is briefly unavailable, try again shortly");
  };
  if (!state.job_queue || !state.timers) return std::unexpected(unavailable());
  // From the log's start: the client's position counts reply events, which only a
  // reading of the whole log finds.
  auto events = state.job_queue->transport()->subscribe_job_events(job.id, 0);
  if (!events) return std::unexpected(unavailable());
  auto copy = std::make_shared<AppState>(state);
  copy->timers.reset();
  auto feed = std::make_shared<RunStreamFeed>(std::move(copy), state.timers, job, caller, conversation,
                                              std::move(*events), after, alias, std::move(sink));
  feed->start(state.shutdown ? state.shutdown->get_token() : std::stop_token{});
  return {};
}

}  // namespace rux::conversations
