// Reading conversations (core/domain/conversations/detail, list):
//   GET /v1/organisations/{organisation_id}/spaces/{space_id}/conversations
//       listConversations  a page of the chats the caller sees in the space
//   PUT …/conversations/{conversation_id}/messages/{message_id}/branch
//       selectMessageBranch  show another version from that message on; the detail after
//   GET /v1/organisations/{organisation_id}/spaces/{space_id}/conversations/{conversation_id}
//       getConversation  the chat with its active line, queue and the run still answering
// A store conflict or any other unexpected status answers 500 with its own body; a
// transient failure 503 with Retry-After.
#include "api/http/aliasing.hpp"
#include "api/http/handler.hpp"
#include "api/http/handlers/conversation_path.hpp"
#include "api/http/handlers/handlers.hpp"
#include "api/http/json_answer.hpp"
#include "api/http/page_query.hpp"
#include "base/record_codec_impl.hpp"
#include "core/app_state.hpp"
#include "core/domain/conversations/branches.hpp"
#include "core/domain/conversations/detail.hpp"
#include "core/domain/conversations/list.hpp"
#include "core/domain/conversations/views.hpp"
#include "core/identity/principal.hpp"

namespace rux::http {

struct ConversationListPath {
  std::string organisation_id;
  std::string space_id;
};
constexpr auto describe(codec::Tag<ConversationListPath>) {
  using P = ConversationListPath;
  return codec::record("ConversationListPath", codec::field("organisation_id", &P::organisation_id),
                       codec::field("space_id", &P::space_id));
}

// `cursor` and `limit` are read by the page query; they are listed so that a repeated
// one is refused like any other.
struct ConversationListQuery {
  std::optional<std::string> cursor;
  std::optional<std::string> limit;
  std::optional<ConversationListView> view;
  std::optional<std::string> q;
  std::optional<std::string> peer;
  std::optional<std::string> channel_id;
  std::optional<std::string> archived;
};
constexpr auto describe(codec::Tag<ConversationListQuery>) {
  using Q = ConversationListQuery;
  using codec::field;
  return codec::record("ConversationListQuery", field("cursor", &Q::cursor), field("limit", &Q::limit),
                       field("view", &Q::view), field("q", &Q::q), field("peer", &Q::peer),
                       field("channel_id", &Q::channel_id), field("archived", &Q::archived));
}

struct SelectBranch {
  std::uint32_t index = 0;
};
constexpr auto describe(codec::Tag<SelectBranch>) {
  return codec::record("SelectBranch", codec::field("index", &SelectBranch::index)).deny_unknown_keys();
}

}  // namespace rux::http

RUX_RECORD_CODEC(rux::http::ConversationPath)
RUX_RECORD_CODEC(rux::http::MessagePath)
RUX_RECORD_CODEC(rux::http::SelectBranch)
RUX_RECORD_CODEC(rux::http::ConversationListPath)
RUX_RECORD_CODEC(rux::http::ConversationListQuery)

namespace rux::http {
namespace {

Result<Response> get_conversation(const AppState& state, const Principal& caller, Path<ConversationPath> path) {
  auto detail = get_conversation_detail(state, caller, path->organisation_id, path->space_id, path->conversation_id);
  if (!detail) return std::unexpected(std::move(detail.error()));
  return json_answer(200, conversation_detail_json(*detail, &aliased_key));
}

Result<ConversationList> list_conversations(const AppState& state, const Principal& caller, const Request& request,
                                            Path<ConversationListPath> path, Query<ConversationListQuery> query) {
  ConversationListRequest list{.view = query->view.value_or(ConversationListView::Mine),
                               .q = query->q,
                               .peer = query->peer,
                               .channel_id = query->channel_id};
  if (query->archived) {
    if (*query->archived != "true" && *query->archived != "false")
      return std::unexpected(query_rejection_to_error("archived: provided string was not `true` or `false`"));
    list.archived = *query->archived == "true";
  }
  auto page_query = parse_page_query(request);
  if (!page_query) return std::unexpected(std::move(page_query.error()));
  auto page = parse_page_request(page_query->cursor, page_query->limit);
  if (!page) return std::unexpected(std::move(page.error()));
  list.page = std::move(*page);
  return list_conversations_page(state, caller, path->organisation_id, path->space_id, list);
}

Result<Response> select_message_branch_route(const AppState& state, const Principal& caller,
                                             Path<MessagePath> path, Body<SelectBranch> body) {
  auto detail = select_message_branch(state, caller, path->organisation_id, path->space_id, path->conversation_id,
                                      path->message_id, body->index);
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
  add_route(routes,
            {.method = "GET",
             .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/conversations",
             .operation_id = "listConversations",
             .tag = "conversations",
             .key_scope = "conversations:read",
             .statuses = {200, 400, 401, 403, 404, 422, 500, 503},
             .narrow_errors = true},
            list_conversations);
  add_route(routes,
            {.method = "PUT",
             .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/conversations/{conversation_id}/messages/"
                     "{message_id}/branch",
             .operation_id = "selectMessageBranch",
             .tag = "conversations",
             .key_scope = "conversations:write",
             .statuses = {200, 400, 401, 403, 404, 409, 413, 415, 422, 500, 503}},
            select_message_branch_route);
}

}  // namespace rux::http
