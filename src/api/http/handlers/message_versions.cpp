// Versions of a message (core/domain/conversations/versions):
//   POST …/conversations/{conversation_id}/messages/{message_id}/edit
//        editAgentMessage        the caller's message replaced, a new reply streamed
//   POST …/conversations/{conversation_id}/messages/{message_id}/regenerate
//        regenerateAgentMessage  the assistant's reply answered again, streamed
// Both answer the new run's event stream with `rux-run-id`; an edit's `last-event-id`
// header starts a repeated edit's stream after that position.
#include "api/http/handler.hpp"
#include "api/http/handlers/conversation_path.hpp"
#include "api/http/handlers/handlers.hpp"
#include "api/http/handlers/run_stream_answer.hpp"
#include "core/app_state.hpp"
#include "core/domain/conversations/versions.hpp"
#include "core/identity/principal.hpp"

namespace rux::http {
namespace {

Result<Stream> edit_agent_message(const AppState& state, const Principal& caller, const Request& request,
                                  Path<MessagePath> path, Body<conversations::EditMessage> body) {
  auto started = conversations::edit_agent_message(state, caller, path->organisation_id, path->space_id,
                                                   path->conversation_id, path->message_id, std::move(body.value),
                                                   request.headers.find("last-event-id"));
  if (!started) return std::unexpected(std::move(started.error()));
  return stream_run(state, caller, started->job, started->conversation, started->after);
}

Result<Stream> regenerate_agent_message(const AppState& state, const Principal& caller, Path<MessagePath> path,
                                        Body<conversations::RegenerateMessage> body) {
  auto started = conversations::regenerate_agent_message(state, caller, path->organisation_id, path->space_id,
                                                         path->conversation_id, path->message_id,
                                                         std::move(body.value));
  if (!started) return std::unexpected(std::move(started.error()));
  return stream_run(state, caller, started->job, started->conversation, started->after);
}

}  // namespace

void register_message_version_routes(RouteTable& routes) {
  add_route(routes,
            {.method = "POST",
             .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/conversations/{conversation_id}/messages/"
                     "{message_id}/edit",
             .operation_id = "editAgentMessage",
             .tag = "conversations",
             .key_scope = "conversations:write",
             .statuses = {200, 400, 401, 402, 403, 404, 409, 413, 415, 422, 500, 503},
             .narrow_errors = true},
            edit_agent_message);
  add_route(routes,
            {.method = "POST",
             .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/conversations/{conversation_id}/messages/"
                     "{message_id}/regenerate",
             .operation_id = "regenerateAgentMessage",
             .tag = "conversations",
             .key_scope = "conversations:write",
             .statuses = {200, 400, 401, 402, 403, 404, 409, 413, 415, 422, 500, 503},
             .narrow_errors = true},
            regenerate_agent_message);
}

}  // namespace rux::http
