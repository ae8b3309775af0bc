// Changing a conversation after it exists:
//   PATCH  …/conversations/{conversation_id}
//          updateConversation      its title, pin, channel, status, assignee and the
//                                  caller's read position and notification level
//   PUT    …/conversations/{conversation_id}/messages/{message_id}/feedback
//          rateAgentMessage        the caller's thumbs up or down, or cleared
#include "api/http/handler.hpp"
#include "api/http/handlers/conversation_path.hpp"
#include "api/http/handlers/handlers.hpp"
#include "base/record_codec_impl.hpp"
#include "core/app_state.hpp"
#include "core/domain/conversations/conversation_update.hpp"
#include "core/domain/conversations/ratings.hpp"
#include "core/identity/principal.hpp"

RUX_RECORD_CODEC(rux::conversations::UpdateConversation)
RUX_RECORD_CODEC(rux::conversations::RateMessage)

namespace rux::http {
namespace {

Result<ConversationView> update_conversation(const AppState& state, const Principal& caller,
                                             Path<ConversationPath> path, Body<conversations::UpdateConversation> body) {
  return conversations::update_conversation(state, caller, path->organisation_id, path->space_id,
                                            path->conversation_id, body.value);
}

Result<void> rate_agent_message(const AppState& state, const Principal& caller, Path<MessagePath> path,
                                Body<conversations::RateMessage> body) {
  return conversations::rate_agent_message(state, caller, path->organisation_id, path->space_id,
                                           path->conversation_id, path->message_id, body.value);
}

}  // namespace

void register_conversation_change_routes(RouteTable& routes) {
  add_route(routes,
            {.method = "PATCH",
             .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/conversations/{conversation_id}",
             .operation_id = "updateConversation",
             .tag = "conversations",
             .key_scope = "conversations:write",
             .statuses = {200, 401, 403, 404, 409, 422, 500, 503},
             .narrow_errors = true},
            update_conversation);
  add_route(routes,
            {.method = "PUT",
             .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/conversations/{conversation_id}/messages/"
                     "{message_id}/feedback",
             .operation_id = "rateAgentMessage",
             .tag = "conversations",
             .key_scope = "conversations:write",
             .statuses = {204, 401, 403, 404, 409, 422, 500, 503},
             .narrow_errors = true},
            rate_agent_message);
}

}  // namespace rux::http
