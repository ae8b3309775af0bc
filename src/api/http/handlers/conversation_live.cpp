// Following a conversation live (core/domain/conversations/live_stream):
//   GET …/spaces/{space_id}/conversations/{conversation_id}/events
//       streamConversationEvents  its change notices as server-sent events, resumable
//                                 with Last-Event-ID
#include "api/http/aliasing.hpp"
#include "api/http/body_frame_sink.hpp"
#include "api/http/handler.hpp"
#include "api/http/handlers/conversation_path.hpp"
#include "api/http/handlers/handlers.hpp"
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
}

}  // namespace rux::http
