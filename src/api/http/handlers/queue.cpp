// Queue routes (core/domain/conversations/queue_manage):
//   POST   …/conversations/{conversation_id}/queue        queueAgentMessage     201 QueuedMessage
//   GET    …/conversations/{conversation_id}/queue        getConversationQueue  200 QueueState
//   PATCH  …/queue/{queued_message_id}                    updateQueuedMessage   200 QueuedMessage
//   DELETE …/queue/{queued_message_id}                    removeQueuedMessage   204
//   PUT    …/queue/order                                  reorderQueue          200 QueueState
//   POST   …/queue/resume                                 resumeQueue           200 QueueState
// A message that started at once, and a resume that started one, name the run in
// `rux-run-id`.
#include <algorithm>

#include "api/http/handler.hpp"
#include "api/http/handlers/conversation_path.hpp"
#include "api/http/handlers/handlers.hpp"
#include "api/http/handlers/queue_answer.hpp"
#include "base/record_codec_impl.hpp"
#include "core/app_state.hpp"
#include "core/domain/conversations/queue_manage.hpp"
#include "core/identity/principal.hpp"

namespace rux::http {

struct QueuedMessagePath {
  std::string organisation_id;
  std::string space_id;
  std::string conversation_id;
  std::string queued_message_id;
};
constexpr auto describe(codec::Tag<QueuedMessagePath>) {
  using P = QueuedMessagePath;
  return codec::record("QueuedMessagePath", codec::field("organisation_id", &P::organisation_id),
                       codec::field("space_id", &P::space_id), codec::field("conversation_id", &P::conversation_id),
                       codec::field("queued_message_id", &P::queued_message_id));
}

}  // namespace rux::http

RUX_RECORD_CODEC(rux::http::QueuedMessagePath)

namespace rux::http {
namespace {

// Route paths are views the route table keeps, so they are literals.
#define RUX_QUEUE_PATH "/v1/organisations/{organisation_id}/spaces/{space_id}/conversations/{conversation_id}/queue"
constexpr std::string_view kQueuePath = RUX_QUEUE_PATH;
constexpr std::string_view kQueueEntryPath = RUX_QUEUE_PATH "/{queued_message_id}";
constexpr std::string_view kQueueOrderPath = RUX_QUEUE_PATH "/order";
constexpr std::string_view kQueueResumePath = RUX_QUEUE_PATH "/resume";
#undef RUX_QUEUE_PATH

bool is_header_safe(std::string_view value) {
  return !value.empty() && std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

Result<Reply<QueuedMessage>> queue_agent_message(const AppState& state, const Principal& caller,
                                                 Path<ConversationPath> path,
                                                 Body<conversations::QueueMessage> body) {
  auto queued = conversations::queue_agent_message(state, caller, path->organisation_id, path->space_id,
                                                   path->conversation_id, std::move(body.value));
  if (!queued) return std::unexpected(std::move(queued.error()));
  return answer_queued_message(201, *queued);
}

Result<QueueStateView> get_conversation_queue(const AppState& state, const Principal& caller,
                                              Path<ConversationPath> path) {
  return conversations::get_conversation_queue(state, caller, path->space_id, path->conversation_id);
}

Result<QueuedMessage> update_queued_message(const AppState& state, const Principal& caller,
                                            Path<QueuedMessagePath> path,
                                            Body<conversations::UpdateQueuedMessage> body) {
  return conversations::update_queued_message(state, caller, path->organisation_id, path->space_id,
                                              path->conversation_id, path->queued_message_id, std::move(body.value));
}

Result<void> remove_queued_message(const AppState& state, const Principal& caller, Path<QueuedMessagePath> path) {
  return conversations::remove_queued_message(state, caller, path->organisation_id, path->space_id,
                                              path->conversation_id, path->queued_message_id);
}

Result<QueueStateView> reorder_queue(const AppState& state, const Principal& caller, Path<ConversationPath> path,
                                     Body<conversations::ReorderQueue> body) {
  return conversations::reorder_queue(state, caller, path->organisation_id, path->space_id, path->conversation_id,
                                      std::move(body.value));
}

Result<Reply<QueueStateView>> resume_queue(const AppState& state, const Principal& caller,
                                           Path<ConversationPath> path) {
  auto resumed =
      conversations::resume_queue(state, caller, path->organisation_id, path->space_id, path->conversation_id);
  if (!resumed) return std::unexpected(std::move(resumed.error()));
  Reply<QueueStateView> reply{.status = 200, .headers = {}, .body = std::move(resumed->queue)};
  if (resumed->run_id && is_header_safe(*resumed->run_id)) reply.headers.set("rux-run-id", *resumed->run_id);
  return reply;
}

}  // namespace

Reply<QueuedMessage> answer_queued_message(std::uint16_t status, const conversations::QueuedAnswer& answer) {
  Reply<QueuedMessage> reply{.status = status, .headers = {}, .body = answer.entry};
  if (answer.started && answer.started->entry_id == answer.entry.id && is_header_safe(answer.started->run_id))
    reply.headers.set("rux-run-id", answer.started->run_id);
  return reply;
}

Response queued_message_response(std::uint16_t status, const conversations::QueuedAnswer& answer) {
  Reply<QueuedMessage> reply = answer_queued_message(status, answer);
  Response response = Response::json(status, answer_json(reply.body));
  for (const auto& h : reply.headers.entries()) response.headers.set(h.name, h.value);
  return response;
}

void register_queue_routes(RouteTable& routes) {
  add_route(routes,
            {.method = "POST",
             .path = kQueuePath,
             .operation_id = "queueAgentMessage",
             .tag = "agent",
             .key_scope = "conversations:write",
             .statuses = {201, 400, 401, 403, 404, 409, 413, 415, 422, 500, 503}},
            queue_agent_message);
  add_route(routes,
            {.method = "GET",
             .path = kQueuePath,
             .operation_id = "getConversationQueue",
             .tag = "agent",
             .key_scope = "conversations:read",
             .statuses = {200, 401, 403, 404},
             .narrow_errors = true},
            get_conversation_queue);
  add_route(routes,
            {.method = "PATCH",
             .path = kQueueEntryPath,
             .operation_id = "updateQueuedMessage",
             .tag = "agent",
             .key_scope = "conversations:write",
             .statuses = {200, 401, 403, 404, 409, 422},
             .narrow_errors = true},
            update_queued_message);
  add_route(routes,
            {.method = "DELETE",
             .path = kQueueEntryPath,
             .operation_id = "removeQueuedMessage",
             .tag = "agent",
             .key_scope = "conversations:write",
             .statuses = {204, 401, 403, 404, 409},
             .narrow_errors = true},
            remove_queued_message);
  add_route(routes,
            {.method = "PUT",
             .path = kQueueOrderPath,
             .operation_id = "reorderQueue",
             .tag = "agent",
             .key_scope = "conversations:write",
             .statuses = {200, 401, 403, 404, 409},
             .narrow_errors = true},
            reorder_queue);
  add_route(routes,
            {.method = "POST",
             .path = kQueueResumePath,
             .operation_id = "resumeQueue",
             .tag = "agent",
             .key_scope = "conversations:write",
             .statuses = {200, 401, 403, 404, 503}},
            resume_queue);
}

}  // namespace rux::http
