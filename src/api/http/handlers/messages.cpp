// Message and run routes (core/domain/conversations/):
//   POST /v1/organisations/{organisation_id}/spaces/{space_id}/conversations/{conversation_id}/messages
//        sendAgentMessage  send_message_and_start_turn, then the run's event stream
//   GET  …/conversations/{conversation_id}/runs/{run_id}/events
//        streamAgentRun    lookup_run, then the run's event stream
//   POST …/conversations/{conversation_id}/runs/{run_id}/cancel
//        cancelAgentRun    cancel_agent_run (202, no body)
// The stream answers 200 `text/event-stream` with `rux-run-id`; a `last-event-id` header
// starts it after that position.
#include "api/http/aliasing.hpp"
#include "api/http/body_frame_sink.hpp"
#include "api/http/handler.hpp"
#include "api/http/handlers/conversation_path.hpp"
#include "api/http/handlers/handlers.hpp"
#include "api/http/handlers/queue_answer.hpp"
#include "api/http/json_answer.hpp"
#include "api/http/handlers/run_stream_answer.hpp"
#include "base/record_codec_impl.hpp"
#include "core/app_state.hpp"
#include "core/domain/conversations/access.hpp"
#include "core/domain/conversations/run_lookup.hpp"
#include "core/domain/conversations/run_stream.hpp"
#include "core/domain/conversations/send.hpp"
#include "core/domain/spaces/space_events.hpp"
#include "core/identity/principal.hpp"
#include "records/conversation_records.hpp"

namespace rux::http {

struct RunPath {
  std::string organisation_id;
  std::string space_id;
  std::string conversation_id;
  std::string run_id;
};
constexpr auto describe(codec::Tag<RunPath>) {
  using P = RunPath;
  return codec::record("RunPath", codec::field("organisation_id", &P::organisation_id),
                       codec::field("space_id", &P::space_id), codec::field("conversation_id", &P::conversation_id),
                       codec::field("run_id", &P::run_id));
}

}  // namespace rux::http

RUX_RECORD_CODEC(rux::http::RunPath)

namespace rux::http {
namespace {

bool is_header_safe(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

}  // namespace

Result<Stream> stream_run(const AppState& state, const Principal& caller, const JobRecord& job,
                          const ConversationRecord& conversation, std::uint64_t after) {
  auto body = std::make_shared<BodyStream>();
  auto opened = conversations::open_run_stream(state, job, caller, conversation, after, aliased_key,
                                               std::make_shared<BodyFrameSink>(body));
  if (!opened) return std::unexpected(std::move(opened.error()));
  Stream stream{.status = 200, .headers = {}, .body = std::move(body)};
  stream.headers.set("content-type", "text/event-stream");
  stream.headers.set("cache-control", "no-cache");
  if (is_header_safe(job.id)) stream.headers.set("rux-run-id", job.id);
  return stream;
}

namespace {

// 200 with the run's stream, or 201 with the message when no agent answers it.
Result<Response> send_agent_message(const AppState& state, const Principal& caller, const Request& request,
                                    Path<ConversationPath> path, Body<conversations::SendMessage> body) {
  auto sent = conversations::post_agent_message(state, caller, path->organisation_id, path->space_id,
                                                path->conversation_id, std::move(body.value),
                                                request.headers.find("last-event-id"), request.stop_token());
  if (!sent) return std::unexpected(std::move(sent.error()));
  if (sent->stored) return json_answer(201, sent->stored->serialize_response(&aliased_key));
  if (sent->queued) return queued_message_response(202, *sent->queued);
  auto stream = stream_run(state, caller, sent->run->job, sent->run->conversation, sent->run->after);
  if (!stream) return std::unexpected(std::move(stream.error()));
  Response answer;
  answer.status = stream->status;
  answer.headers = std::move(stream->headers);
  answer.stream = std::move(stream->body);
  return answer;
}

Result<Stream> stream_agent_run(const AppState& state, const Principal& caller, const Request& request,
                                Path<RunPath> path) {
  if (!state.job_queue)
    return std::unexpected(AppError::make(503, "agent_unavailable", "the assistant is not configured"));
  auto conversation = load_readable_conversation(state, caller, path->space_id, path->conversation_id);
  if (!conversation) return std::unexpected(std::move(conversation.error()));
  auto after = conversations::parse_last_event_id(request.headers.find("last-event-id"));
  if (!after) return std::unexpected(std::move(after.error()));
  auto run = conversations::lookup_run(state, caller, *conversation, path->run_id);
  if (!run) return std::unexpected(std::move(run.error()));
  return stream_run(state, caller, *run, *conversation, *after);
}

// 202 with an empty body: a body that ends at once.
Result<Stream> cancel_agent_run(const AppState& state, const Principal& caller, Path<RunPath> path) {
  auto cancelled =
      conversations::cancel_agent_run(state, caller, path->space_id, path->conversation_id, path->run_id);
  if (!cancelled) return std::unexpected(std::move(cancelled.error()));
  auto body = std::make_shared<BodyStream>();
  body->finish();
  return Stream{.status = 202, .headers = {}, .body = std::move(body)};
}

}  // namespace

void register_message_routes(RouteTable& routes) {
  add_route(routes,
            {.method = "POST",
             .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/conversations/{conversation_id}/messages",
             .operation_id = "sendAgentMessage",
             .tag = "conversations",
             .key_scope = "conversations:write",
             .statuses = {200, 201, 202, 400, 401, 402, 403, 404, 409, 413, 415, 422, 500, 503},
             .narrow_errors = true},
            send_agent_message);
  add_route(routes,
            {.method = "GET",
             .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/conversations/{conversation_id}/runs/{run_id}/events",
             .operation_id = "streamAgentRun",
             .tag = "agent",
             .key_scope = "conversations:read",
             .statuses = {200, 401, 403, 404, 422, 503},
             .narrow_errors = true},
            stream_agent_run);
  add_route(routes,
            {.method = "POST",
             .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/conversations/{conversation_id}/runs/{run_id}/cancel",
             .operation_id = "cancelAgentRun",
             .tag = "agent",
             .key_scope = "conversations:write",
             .statuses = {202, 401, 403, 404, 409, 500, 503},
             .narrow_errors = true},
            cancel_agent_run);
}

}  // namespace rux::http
