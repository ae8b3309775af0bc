// Changing a conversation after it exists:
//   PATCH  …/conversations/{conversation_id}
//          updateConversation      its title, pin, channel, status, assignee and the
//                                  caller's read position and notification level
//   PUT    …/conversations/{conversation_id}/messages/{message_id}/feedback
//          rateAgentMessage        the caller's thumbs up or down, or cleared
//   PUT    …/messages/{message_id}/reactions/{emoji}
//          addMessageReaction      the caller's emoji on the message (any form of it)
//   DELETE …/messages/{message_id}/reactions/{emoji}
//          removeMessageReaction   the caller's emoji taken off again
//   PATCH  …/messages/{message_id}
//          editConversationMessage the caller's message changed in every version
//   DELETE …/messages/{message_id}
//          deleteConversationMessage  a tombstone in its place in every version
#include "api/http/aliasing.hpp"
#include "api/http/handler.hpp"
#include "api/http/json_answer.hpp"
#include "api/http/handlers/conversation_path.hpp"
#include "api/http/handlers/handlers.hpp"
#include "base/record_codec_impl.hpp"
#include "core/app_state.hpp"
#include "core/domain/conversations/conversation_update.hpp"
#include "core/domain/conversations/message_changes.hpp"
#include "core/domain/conversations/quote_edit_codec.hpp"
#include "core/domain/conversations/ratings.hpp"
#include "core/domain/conversations/reactions.hpp"
#include "core/identity/principal.hpp"

RUX_RECORD_CODEC(rux::conversations::UpdateConversation)
RUX_RECORD_CODEC(rux::conversations::RateMessage)

namespace rux::http {

struct ReactionPath {
  std::string organisation_id;
  std::string space_id;
  std::string conversation_id;
  std::string message_id;
  std::string emoji;  // URL-decoded by the path reader
};
constexpr auto describe(codec::Tag<ReactionPath>) {
  using P = ReactionPath;
  return codec::record("ReactionPath", codec::field("organisation_id", &P::organisation_id),
                       codec::field("space_id", &P::space_id), codec::field("conversation_id", &P::conversation_id),
                       codec::field("message_id", &P::message_id), codec::field("emoji", &P::emoji));
}

}  // namespace rux::http

RUX_RECORD_CODEC(rux::http::ReactionPath)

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

Result<void> add_message_reaction(const AppState& state, const Principal& caller, Path<ReactionPath> path) {
  return conversations::set_message_reaction(state, caller, path->organisation_id, path->space_id,
                                             path->conversation_id, path->message_id, path->emoji, true);
}

Result<void> remove_message_reaction(const AppState& state, const Principal& caller, Path<ReactionPath> path) {
  return conversations::set_message_reaction(state, caller, path->organisation_id, path->space_id,
                                             path->conversation_id, path->message_id, path->emoji, false);
}

Result<Response> edit_conversation_message(const AppState& state, const Principal& caller, Path<MessagePath> path,
                                           Body<conversations::UpdateChatMessage> body) {
  auto edited = conversations::edit_conversation_message(state, caller, path->organisation_id, path->space_id,
                                                         path->conversation_id, path->message_id, body.value);
  if (!edited) return std::unexpected(std::move(edited.error()));
  return json_answer(200, edited->serialize_response(&aliased_key));
}

Result<void> delete_conversation_message(const AppState& state, const Principal& caller, Path<MessagePath> path) {
  return conversations::delete_conversation_message(state, caller, path->organisation_id, path->space_id,
                                                    path->conversation_id, path->message_id);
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
  constexpr std::string_view kReactionPath =
      "/v1/organisations/{organisation_id}/spaces/{space_id}/conversations/{conversation_id}/messages/{message_id}/"
      "reactions/{emoji}";
  add_route(routes,
            {.method = "PUT",
             .path = kReactionPath,
             .operation_id = "addMessageReaction",
             .tag = "conversations",
             .key_scope = "conversations:write",
             .statuses = {204, 401, 403, 404, 409, 422, 500, 503},
             .narrow_errors = true},
            add_message_reaction);
  add_route(routes,
            {.method = "DELETE",
             .path = kReactionPath,
             .operation_id = "removeMessageReaction",
             .tag = "conversations",
             .key_scope = "conversations:write",
             .statuses = {204, 401, 403, 404, 409, 422, 500, 503},
             .narrow_errors = true},
            remove_message_reaction);
  constexpr std::string_view kMessagePath =
      "/v1/organisations/{organisation_id}/spaces/{space_id}/conversations/{conversation_id}/messages/{message_id}";
  add_route(routes,
            {.method = "PATCH",
             .path = kMessagePath,
             .operation_id = "editConversationMessage",
             .tag = "conversations",
             .key_scope = "conversations:write",
             .statuses = {200, 401, 403, 404, 409, 422, 500, 503},
             .narrow_errors = true},
            edit_conversation_message);
  add_route(routes,
            {.method = "DELETE",
             .path = kMessagePath,
             .operation_id = "deleteConversationMessage",
             .tag = "conversations",
             .key_scope = "conversations:write",
             .statuses = {204, 401, 403, 404, 409, 500, 503},
             .narrow_errors = true},
            delete_conversation_message);
}

}  // namespace rux::http
