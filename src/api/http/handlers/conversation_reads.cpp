// Reading conversations (core/domain/conversations/detail, list):
//   GET /v1/organisations/{organisation_id}/spaces/{space_id}/conversations/{conversation_id}
//       getConversation  the chat with its active line, queue and the run still answering
// A store conflict or any other unexpected status answers 500 with its own body; a
// transient failure 503 with Retry-After.
#include "api/http/aliasing.hpp"
#include "api/http/handler.hpp"
#include "api/http/handlers/handlers.hpp"
#include "api/http/json_answer.hpp"
#include "base/record_codec_impl.hpp"
#include "core/app_state.hpp"
#include "core/domain/conversations/detail.hpp"
#include "core/domain/conversations/views.hpp"
#include "core/identity/principal.hpp"

namespace rux::http {

struct ConversationPath {
  std::string organisation_id;
  std::string space_id;
  std::string conversation_id;
};
constexpr auto describe(codec::Tag<ConversationPath>) {
  using P = ConversationPath;
  return codec::record("ConversationPath", codec::field("organisation_id", &P::organisation_id),
                       codec::field("space_id", &P::space_id), codec::field("conversation_id", &P::conversation_id));
}

}  // namespace rux::http

RUX_RECORD_CODEC(rux::http::ConversationPath)

namespace rux::http {
namespace {

Result<Response> get_conversation(const AppState& state, const Principal& caller, Path<ConversationPath> path) {
  auto detail = get_conversation_detail(state, caller, path->organisation_id, path->space_id, path->conversation_id);
  if (!detail) return std::unexpected(std::move(detail.error()));
  return json_answer(200, conversation_detail_json(*detail, &aliased_key));
}

}  // namespace

void register_conversation_read_routes(RouteTable& routes) {
  add_route(routes,
            {.method = "GET",
             .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/conversations/{conversation_id}",
             .operation_id = "getConversation",
             .tag = "conversations",
             .key_scope = "conversations:read",
             .statuses = {200, 401, 403, 404, 500, 503},
             .narrow_errors = true},
            get_conversation);
}

}  // namespace rux::http
