// Conversation routes (core/domain/conversations/):
//   POST /v1/organisations/{organisation_id}/spaces/{space_id}/conversations
//        createConversation  start_conversation (201 with the Conversation view)
// The body is optional and needs no content type: empty or white space starts the
// caller's chat with the built-in assistant; a body that does not read is 422
// `validation_failed` "invalid request body: …".
#include "api/http/handler.hpp"
#include "api/http/handlers/handlers.hpp"
#include "base/record_codec_impl.hpp"
#include "core/app_state.hpp"
#include "core/domain/conversations/start.hpp"
#include "core/domain/conversations/views.hpp"
#include "core/identity/principal.hpp"

namespace rux::http {

struct ConversationsPath {
  std::string organisation_id;
  std::string space_id;
};
constexpr auto describe(codec::Tag<ConversationsPath>) {
  return codec::record("ConversationsPath", codec::field("organisation_id", &ConversationsPath::organisation_id),
                       codec::field("space_id", &ConversationsPath::space_id));
}

}  // namespace rux::http

RUX_RECORD_CODEC(rux::http::ConversationsPath)

namespace rux::http {
namespace {

Result<Reply<ConversationView>> create_conversation(const AppState& state, const Principal& caller,
                                                    const Request& request, Path<ConversationsPath> path) {
  if (request.body.size() > kJsonBodyLimit)
    return std::unexpected(body_rejection_to_error(BodyRejection::TooLong, "length limit exceeded"));
  auto body = read_create_conversation(request.body);
  if (!body) return std::unexpected(std::move(body.error()));
  auto view = start_conversation(state, caller, path->organisation_id, path->space_id, std::move(*body));
  if (!view) return std::unexpected(std::move(view.error()));
  return Reply<ConversationView>{.status = 201, .headers = {}, .body = std::move(*view)};
}

}  // namespace

void register_conversation_routes(RouteTable& routes) {
  add_route(routes,
            {.method = "POST",
             .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/conversations",
             .operation_id = "createConversation",
             .tag = "conversations",
             .key_scope = "conversations:write",
             .statuses = {201, 401, 403, 404, 409, 422, 500, 503},
             .narrow_errors = true},
            create_conversation);
}

}  // namespace rux::http
