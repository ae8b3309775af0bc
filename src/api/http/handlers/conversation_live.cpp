// Following a conversation live (core/domain/conversations/live_stream):
//   GET …/spaces/{space_id}/conversations/{conversation_id}/events
//       streamConversationEvents  its change notices as server-sent events, resumable
//                                 with Last-Event-ID
//   DELETE …/spaces/{space_id}/conversations/{conversation_id}
//       deleteConversation        the chat gone for good (core/domain/conversations/delete);
//                                 a change to its placeholder messages under way answers
//                                 503 `placeholder_busy`, for the client to try again
#include "api/http/aliasing.hpp"
#include "api/http/body_frame_sink.hpp"
#include "api/http/handler.hpp"
#include "api/http/handlers/conversation_path.hpp"
#include "api/http/handlers/handlers.hpp"
#include "core/domain/conversations/delete.hpp"
#include "core/domain/conversations/live_stream.hpp"

namespace rux::http {
namespace {

Result<Stream> stream_conversation_events(const AppState& state, const Principal& caller, const Request& request,
                                          Path<ConversationPath> path) {
  auto body = std::make_shared<BodyStream>();
  auto opened = conversations::open_conversation_event_stream(
      state, caller, path->organisation_id, path->space_id, path->conversation_id,
      request.headers.find("last-event-id"), aliased_key, std::make_shared<BodyFrameSink>(body));
  if (!opened) return std::unexpected(std::move(opened.error()));
  Stream stream{.status = 200, .headers = {}, .body = std::move(body)};
  stream.headers.set("content-type", "text/event-stream");
  stream.headers.set("cache-control", "no-cache");
  return stream;
}

Result<void> delete_conversation(const AppState& state, const Principal& caller, Path<ConversationPath> path) {
  return conversations::delete_conversation(state, caller, path->organisation_id, path->space_id,
                                            path->conversation_id);
}

}  // namespace

void register_conversation_live_routes(RouteTable& routes) {
  add_route(routes,
            {.method = "GET",
             .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/conversations/{conversation_id}/events",
             .operation_id = "streamConversationEvents",
             .tag = "conversations",
             .key_scope = "conversations:read",
             .statuses = {200, 401, 403, 404, 422, 503},
             .narrow_errors = true},
            stream_conversation_events);
  add_route(routes,
            {.method = "DELETE",
             .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/conversations/{conversation_id}",
             .operation_id = "deleteConversation",
             .tag = "conversations",
             .key_scope = "conversations:write",
             .statuses = {204, 401, 403, 404, 409, 503},
             .narrow_errors = true},
            delete_conversation);
}

}  // namespace rux::http
