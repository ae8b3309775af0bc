// The people routes of a conversation (core/domain/conversations/invitations, archive,
// candidates, people_lists, space_settings), each answering only its own error statuses:
//   GET    …/conversations/{c}/participants                     listConversationParticipants
//   POST   …/conversations/{c}/participants                     inviteConversationParticipants
//   POST   …/conversations/{c}/participants/preview             previewConversationInvite
//   POST   …/conversations/{c}/participants/new-conversation    startConversationInstead (201)
//   GET    …/conversations/{c}/participants/candidates          listParticipantCandidates
//   DELETE …/conversations/{c}/participants/{participant_key}   removeConversationParticipant (204)
//   POST   …/conversations/{c}/archive | unarchive              archiveConversation, unarchiveConversation
//   GET    …/spaces/{s}/conversation-settings                   getSpaceConversationSettings
//   PATCH  …/spaces/{s}/conversation-settings                   updateSpaceConversationSettings
//   GET    /v1/organisations/{o}/me/conversations?peer=<key>    listMyConversationsWith
// API keys reach the handlers so that they are refused in the people routes' own words.
#include "api/http/handler.hpp"
#include "api/http/handlers/conversation_path.hpp"
#include "api/http/handlers/handlers.hpp"
#include "base/record_codec_impl.hpp"
#include "core/domain/conversations/archive.hpp"
#include "core/domain/conversations/candidates.hpp"
#include "core/domain/conversations/invitations.hpp"
#include "core/domain/conversations/people_lists.hpp"
#include "core/domain/conversations/space_settings.hpp"

namespace rux::http {

struct ParticipantPath {
  std::string organisation_id;
  std::string space_id;
  std::string conversation_id;
  std::string participant_key;
};
constexpr auto describe(codec::Tag<ParticipantPath>) {
  using P = ParticipantPath;
  return codec::record("ParticipantPath", codec::field("organisation_id", &P::organisation_id),
                       codec::field("space_id", &P::space_id), codec::field("conversation_id", &P::conversation_id),
                       codec::field("participant_key", &P::participant_key));
}

struct SpaceSettingsPath {
  std::string organisation_id;
  std::string space_id;
};
constexpr auto describe(codec::Tag<SpaceSettingsPath>) {
  return codec::record("SpaceSettingsPath", codec::field("organisation_id", &SpaceSettingsPath::organisation_id),
                       codec::field("space_id", &SpaceSettingsPath::space_id));
}

struct MyConversationsPath {
  std::string organisation_id;
};
constexpr auto describe(codec::Tag<MyConversationsPath>) {
  return codec::record("MyConversationsPath", codec::field("organisation_id", &MyConversationsPath::organisation_id));
}

struct PeerQuery {
  std::string peer;
};
constexpr auto describe(codec::Tag<PeerQuery>) { return codec::record("PeerQuery", codec::field("peer", &PeerQuery::peer)); }

struct CandidateQuery {
  std::optional<std::string> q;
};
constexpr auto describe(codec::Tag<CandidateQuery>) {
  return codec::record("CandidateQuery", codec::field("q", &CandidateQuery::q));
}

}  // namespace rux::http

RUX_RECORD_CODEC(rux::http::ParticipantPath)
RUX_RECORD_CODEC(rux::http::SpaceSettingsPath)
RUX_RECORD_CODEC(rux::http::MyConversationsPath)
RUX_RECORD_CODEC(rux::http::PeerQuery)
RUX_RECORD_CODEC(rux::http::CandidateQuery)
RUX_RECORD_CODEC(rux::InviteParticipants)
RUX_RECORD_CODEC(rux::ParticipantView)
RUX_RECORD_CODEC(rux::ParticipantList)
RUX_RECORD_CODEC(rux::InvitePreview)
RUX_RECORD_CODEC(rux::ParticipantCandidate)
RUX_RECORD_CODEC(rux::ParticipantCandidateList)
RUX_RECORD_CODEC(rux::WorkspaceConversationSettings)
RUX_RECORD_CODEC(rux::UpdateWorkspaceConversationSettings)

namespace rux::http {
namespace {

constexpr std::string_view kConversation =
    "/v1/organisations/{organisation_id}/spaces/{space_id}/conversations/{conversation_id}";

std::string under_conversation(std::string_view rest) { return std::string(kConversation) + std::string(rest); }

Result<ParticipantList> list_participants(const AppState& state, const Principal& caller, Path<ConversationPath> path) {
  return list_conversation_participants(state, caller, path->organisation_id, path->space_id, path->conversation_id);
}

Result<ParticipantList> invite(const AppState& state, const Principal& caller, Path<ConversationPath> path,
                               Body<InviteParticipants> body) {
  return invite_conversation_participants(state, caller, path->organisation_id, path->space_id, path->conversation_id,
                                          *body);
}

Result<InvitePreview> preview(const AppState& state, const Principal& caller, Path<ConversationPath> path,
                              Body<InviteParticipants> body) {
  return preview_conversation_invite(state, caller, path->organisation_id, path->space_id, path->conversation_id,
                                     *body);
}

Result<Reply<ConversationView>> start_instead(const AppState& state, const Principal& caller,
                                              Path<ConversationPath> path, Body<InviteParticipants> body) {
  auto view = start_conversation_instead(state, caller, path->organisation_id, path->space_id, path->conversation_id,
                                         *body);
  if (!view) return std::unexpected(std::move(view.error()));
  return Reply<ConversationView>{.status = 201, .headers = {}, .body = std::move(*view)};
}

Result<ParticipantCandidateList> candidates(const AppState& state, const Principal& caller,
                                            Path<ConversationPath> path, Query<CandidateQuery> query) {
  return list_participant_candidates(state, caller, path->organisation_id, path->space_id, path->conversation_id,
                                     query->q);
}

Result<void> remove(const AppState& state, const Principal& caller, Path<ParticipantPath> path) {
  return remove_conversation_participant(state, caller, path->organisation_id, path->space_id, path->conversation_id,
                                         path->participant_key);
}

Result<ConversationView> archive(const AppState& state, const Principal& caller, Path<ConversationPath> path) {
  return set_conversation_archived(state, caller, path->organisation_id, path->space_id, path->conversation_id, true);
}

Result<ConversationView> unarchive(const AppState& state, const Principal& caller, Path<ConversationPath> path) {
  return set_conversation_archived(state, caller, path->organisation_id, path->space_id, path->conversation_id, false);
}

Result<WorkspaceConversationSettings> get_settings(const AppState& state, const Principal& caller,
                                                   Path<SpaceSettingsPath> path) {
  return space_conversation_settings_view(state, caller, path->organisation_id, path->space_id);
}

Result<WorkspaceConversationSettings> update_settings(const AppState& state, const Principal& caller,
                                                      Path<SpaceSettingsPath> path,
                                                      Body<UpdateWorkspaceConversationSettings> body) {
  return update_space_conversation_settings(state, caller, path->organisation_id, path->space_id, *body);
}

Result<ConversationList> conversations_with(const AppState& state, const Principal& caller,
                                            Path<MyConversationsPath> path, Query<PeerQuery> query) {
  return list_my_conversations_with(state, caller, path->organisation_id, query->peer);
}

}  // namespace

void register_conversation_people_routes(RouteTable& routes) {
  const std::string participants = under_conversation("/participants");
  const std::string preview_path = under_conversation("/participants/preview");
  const std::string instead_path = under_conversation("/participants/new-conversation");
  const std::string candidates_path = under_conversation("/participants/candidates");
  const std::string remove_path = under_conversation("/participants/{participant_key}");
  const std::string archive_path = under_conversation("/archive");
  const std::string unarchive_path = under_conversation("/unarchive");
  // Route tables keep their templates as views: these live as long as the program.
  static const std::vector<std::string> kept{participants,  preview_path,  instead_path, candidates_path,
                                             remove_path,   archive_path,  unarchive_path};
  add_route(routes,
            {.method = "GET", .path = kept[0], .operation_id = "listConversationParticipants", .tag = "conversations",
             .key_scope = "conversations:read", .statuses = {200, 401, 403, 404}, .narrow_errors = true},
            list_participants);
  add_route(routes,
            {.method = "POST", .path = kept[0], .operation_id = "inviteConversationParticipants",
             .tag = "conversations", .key_scope = "conversations:write",
             .statuses = {200, 401, 403, 404, 409, 422}, .narrow_errors = true},
            invite);
  add_route(routes,
            {.method = "POST", .path = kept[1], .operation_id = "previewConversationInvite", .tag = "conversations",
             .key_scope = "conversations:write", .statuses = {200, 401, 403, 404, 409, 422}, .narrow_errors = true},
            preview);
  add_route(routes,
            {.method = "POST", .path = kept[2], .operation_id = "startConversationInstead", .tag = "conversations",
             .key_scope = "conversations:write", .statuses = {201, 401, 403, 404, 409, 422}, .narrow_errors = true},
            start_instead);
  add_route(routes,
            {.method = "GET", .path = kept[3], .operation_id = "listParticipantCandidates", .tag = "conversations",
             .key_scope = "conversations:read", .statuses = {200, 401, 403, 404, 409}, .narrow_errors = true},
            candidates);
  add_route(routes,
            {.method = "DELETE", .path = kept[4], .operation_id = "removeConversationParticipant",
             .tag = "conversations", .key_scope = "conversations:write",
             .statuses = {204, 401, 403, 404, 409, 422}, .narrow_errors = true},
            remove);
  add_route(routes,
            {.method = "POST", .path = kept[5], .operation_id = "archiveConversation", .tag = "conversations",
             .key_scope = "conversations:write", .statuses = {200, 401, 403, 404, 422}, .narrow_errors = true},
            archive);
  add_route(routes,
            {.method = "POST", .path = kept[6], .operation_id = "unarchiveConversation", .tag = "conversations",
             .key_scope = "conversations:write", .statuses = {200, 401, 403, 404, 422}, .narrow_errors = true},
            unarchive);
  add_route(routes,
            {.method = "GET", .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/conversation-settings",
             .operation_id = "getSpaceConversationSettings", .tag = "conversations",
             .key_scope = "conversations:read", .statuses = {200, 401, 403, 404, 409, 422}, .narrow_errors = true},
            get_settings);
  add_route(routes,
            {.method = "PATCH", .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/conversation-settings",
             .operation_id = "updateSpaceConversationSettings", .tag = "conversations",
             .key_scope = "conversations:write", .statuses = {200, 401, 403, 404, 409, 422}, .narrow_errors = true},
            update_settings);
  add_route(routes,
            {.method = "GET", .path = "/v1/organisations/{organisation_id}/me/conversations",
             .operation_id = "listMyConversationsWith", .tag = "conversations", .key_scope = "conversations:read",
             .statuses = {200, 401, 403, 404, 422}, .narrow_errors = true},
            conversations_with);
}

}  // namespace rux::http
