// Stored texts of the records of search answers, model stream bodies, sealed values,
// OAuth answers, app requests, channels and export sections, for the typed table in
// records/stored_values_test.cpp (base/testing/record_table.hpp) and for the tests of
// each record's own rules. Each text is in the form the writer writes; between them the
// texts of a record give every optional value both with and without a value. Test code
// only.
#pragma once

#include <string>
#include <vector>

#include "base/testing/record_table.hpp"
#include "records/app_request_keys.hpp"
#include "records/app_tokens.hpp"
#include "records/channel_records.hpp"
#include "records/export_sections.hpp"
#include "records/model_stream.hpp"
#include "records/oauth_answers.hpp"
#include "records/search_results.hpp"

namespace rux::testing {

namespace values {

// --- search results -------------------------------------------------------------------

inline const std::string kHighlight = R"({"start":3,"end":7})";
inline const std::string kSnippet = R"({"text":"the quarterly plan","highlights":[{"start":4,"end":13},{"start":0,"end":3}]})";
inline const std::string kSnippetEmpty = R"({"text":"","highlights":[]})";

inline const std::string kHitMessage =
    R"({"id":"doc-1","kind":"message","workspace_id":"ws-1","entry_id":null,"conversation_id":"c-1",)"
    R"("message_id":"m-1","title":"Plan","path":"/General/Plan","author":"Ada","updated_at":1714555800,)"
    R"("revision":18446744073709551615,"edited_at":1714555900,"snippet":)" + kSnippet + R"(,"score":0.1})";
inline const std::string kHitFile =
    R"({"id":"f-2","kind":"file_content","workspace_id":"ws-1","entry_id":"e-2","conversation_id":null,)"
    R"("message_id":null,"title":"Q3 \"draft\"","path":"/Q3.docx","author":null,"updated_at":-5,"revision":0,)"
    R"("edited_at":null,"snippet":null,"score":3.0})";

inline const std::string kResults = R"({"hits":[)" + kHitMessage + "," + kHitFile + R"(],"more":true})";
inline const std::string kResultsEmpty = R"({"hits":[],"more":false})";

// --- model stream bodies ------------------------------------------------------------------

inline const std::string kApiError = R"({"type":"overloaded_error","message":"Overloaded"})";
inline const std::string kApiErrorEmpty = R"({"type":"","message":""})";
inline const std::string kDeltaToolUse = R"({"stop_reason":"tool_use"})";
inline const std::string kDeltaOpen = R"({"stop_reason":null})";

// --- sealed values --------------------------------------------------------------------------

inline const std::string kCollectionWrite = R"({"name":"tasks","access":"write"})";
inline const std::string kCollectionRead = R"({"name":"notes","access":"read"})";

inline const std::string kClaimsSession =
    R"({"organisation_id":"org-1","workspace_id":"ws-1","app_id":"app-1","instance_id":"inst-1",)"
    R"("owner":{"type":"Session","session_id":"s-1","conversation_id":"c-1"},"principal_type":"user",)"
    R"("principal_id":"u-1","api_key_id":null,"access":"write","collections":[)" + kCollectionWrite + "," +
    kCollectionRead + "]}";
inline const std::string kClaimsWorkspace =
    R"({"organisation_id":"org-1","workspace_id":"ws-2","app_id":"app-1","instance_id":"inst-2",)"
    R"("owner":{"type":"Workspace"},"principal_type":"service_identity","principal_id":"si-1",)"
    R"("api_key_id":"key-1","access":"read","collections":[]})";

inline const std::string kAppToken = R"({"claims":)" + kClaimsSession + R"(,"expires_at":1714559400})";
inline const std::string kAppTokenWorkspace = R"({"claims":)" + kClaimsWorkspace + R"(,"expires_at":-1})";

inline const std::string kGoogleSecret =
    R"({"refresh_token":"1//0g-refresh","account":"ada@example.com","kind":"google_oauth"})";
inline const std::string kMicrosoftSecret =
    R"({"refresh_token":"M.C5_BAY.0","account":"ada@contoso.com","kind":"microsoft_oauth"})";

inline const std::string kGrant = R"({"l":"link-1","e":1714559400})";

// --- OAuth answers ----------------------------------------------------------------------------

inline const std::string kTokenFull =
    R"({"access_token":"ya29.a0","expires_in":3599,"refresh_token":"1//0g","scope":"openid email",)"
    R"("id_token":"eyJh.eyJz.c2ln"})";
inline const std::string kTokenBare =
    R"({"access_token":"a","expires_in":0,"refresh_token":null,"scope":"","id_token":null})";
inline const std::string kOAuthError = R"({"error":"invalid_grant"})";
inline const std::string kOAuthErrorEmpty = R"({"error":""})";
inline const std::string kClaimsMicrosoft =
    R"({"iss":"https://login.microsoftonline.com/t-1/v2.0","aud":"client-1","email":null,"email_verified":false,)"
    R"("tid":"t-1","preferred_username":"ada@contoso.com"})";
inline const std::string kClaimsGoogle =
    R"({"iss":"https://accounts.google.com","aud":"client-1","email":"ada@gmail.com","email_verified":true,)"
    R"("tid":null,"preferred_username":null})";

// --- app requests -------------------------------------------------------------------------------

inline const std::string kImageRequest =
    R"({"prompt":"a red fox","size":"1024x1024","count":2,"reference_images":["img-1","img-2"],"provider":"openai"})";
inline const std::string kImageRequestBare =
    R"({"prompt":"x","size":null,"count":null,"reference_images":[],"provider":null})";
inline const std::string kOptionShip = R"({"name":"ship","description":"Ship it now"})";
inline const std::string kOptionWait = R"({"name":"wait","description":null})";
inline const std::string kQuestionChoice =
    R"({"id":"q1","kind":"choice","prompt":"Which?","options":[)" + kOptionShip + "," + kOptionWait +
    R"(],"scale":null})";
inline const std::string kQuestionScore = R"({"id":"q2","kind":"score","prompt":"How sure?","options":[],"scale":5})";
inline const std::string kDecision =
    R"({"state":{"a":null,"b":[1,{"c":true}]},"questions":[)" + kQuestionChoice + "," + kQuestionScore + "]}";
inline const std::string kDecisionBare = R"({"state":null,"questions":[]})";

// --- channels -------------------------------------------------------------------------------------

inline const std::string kChannelFull =
    R"({"organisation_id":"org-1","workspace_id":"ws-1","id":"ch-1","name":"general","purpose":"Team talk",)"
    R"("membership":"platform","default_agent":"rux","pinned_file_ids":["f-1","f-2"],)"
    R"("created_by":{"type":"platform_user","id":"U123"},"updates":true,"binding_id":"b-1",)"
    R"("archived_at":"2024-06-01T00:00:00.500Z","created_at":"2024-05-01T09:30:00Z",)"
    R"("updated_at":"2024-05-02T10:00:00.000001Z","platform_deleted_at":"2024-06-02T00:00:00Z"})";
inline const std::string kChannelPlain =
    R"({"organisation_id":"org-1","workspace_id":"ws-1","id":"ch-2","name":"Idées","purpose":"",)"
    R"("membership":"open","default_agent":null,"pinned_file_ids":[],"created_by":{"type":"system","id":"system"},)"
    R"("updates":false,"binding_id":null,"archived_at":null,"created_at":"2024-05-01T09:30:00Z",)"
    R"("updated_at":"2024-05-01T09:30:00Z","platform_deleted_at":null})";

inline const std::string kMemberNewPosts =
    R"({"organisation_id":"org-1","workspace_id":"ws-1","channel_id":"ch-1","user_id":"u-2","added_by":"u-1",)"
    R"("joined_at":"2024-05-01T09:30:00Z","notify":"mentions","notify_new_posts":true})";
inline const std::string kMemberNoLevel =
    R"({"organisation_id":"org-1","workspace_id":"ws-1","channel_id":"ch-1","user_id":"u-3","added_by":null,)"
    R"("joined_at":"2024-05-01T09:30:00Z","notify":null})";

// --- export sections ---------------------------------------------------------------------------------

inline const std::string kIdentityFull =
    R"({"budget_ucr":5000000,"created_at":"2024-05-01T09:30:00Z","created_by":"u-1","description":"Nightly sync",)"
    R"("id":"si-1","limit_ucr":-1,"managed_by":"workspace","name":"Sync","organisation_id":"org-1",)"
    R"("share_link_id":"sl-1","status":"disabled","updated_at":"2024-05-02T00:00:00.001Z","workspace_id":"ws-1"})";
inline const std::string kIdentityBare =
    R"({"budget_ucr":null,"created_at":"2024-05-01T09:30:00Z","created_by":null,"id":"si-2","limit_ucr":null,)"
    R"("managed_by":null,"name":"Bot","organisation_id":"org-1","status":"active",)"
    R"("updated_at":"2024-05-01T09:30:00Z","workspace_id":null})";
inline const std::string kApiKeyFull =
    R"({"created_at":"2024-05-01T09:30:00Z","created_by":"u-1","expired":true,"expires_at":"2024-06-01T00:00:00Z",)"
    R"("id":"key-2","last_used_at":"2024-05-20T12:00:00.123456Z","last_used_ip":"2001:db8::1","name":"CI",)"
    R"("rotated_from":"key-1","scopes":["files:read","records:write"],"service_identity_id":"si-1"})";
inline const std::string kApiKeyBare =
    R"({"created_at":"2024-05-01T09:30:00Z","created_by":null,"expired":false,"expires_at":null,"id":"key-3",)"
    R"("last_used_at":null,"last_used_ip":null,"name":"Fresh","rotated_from":null,"scopes":[],)"
    R"("service_identity_id":"si-1"})";
inline const std::string kWorkspaceRef = R"({"id":"ws-1","name":"Finance"})";
inline const std::string kCustomStatus = R"({"emoji":"🌴","text":"Away","until":"2024-08-01T00:00:00Z"})";
inline const std::string kCustomStatusEmoji = R"({"emoji":"🎧","text":null,"until":null})";

}  // namespace values

#define RUX_STORED_TEXTS(T, ...)                                                      \
  template <>                                                                       \
  struct StoredTexts<T> {                                                           \
    static std::vector<std::string> texts() { return {__VA_ARGS__}; }               \
  };

RUX_STORED_TEXTS(Highlight, values::kHighlight)
RUX_STORED_TEXTS(Snippet, values::kSnippet, values::kSnippetEmpty)
RUX_STORED_TEXTS(Hit, values::kHitMessage, values::kHitFile)
RUX_STORED_TEXTS(Results, values::kResults, values::kResultsEmpty)
RUX_STORED_TEXTS(ApiErrorBody, values::kApiError, values::kApiErrorEmpty)
RUX_STORED_TEXTS(MessageDeltaBody, values::kDeltaToolUse, values::kDeltaOpen)
RUX_STORED_TEXTS(AppCollection, values::kCollectionWrite, values::kCollectionRead)
RUX_STORED_TEXTS(AppTokenClaims, values::kClaimsSession, values::kClaimsWorkspace)
RUX_STORED_TEXTS(SealedAppToken, values::kAppToken, values::kAppTokenWorkspace)
RUX_STORED_TEXTS(SealedAccountSecret, values::kGoogleSecret, values::kMicrosoftSecret)
RUX_STORED_TEXTS(Grant, values::kGrant)
RUX_STORED_TEXTS(TokenResponse, values::kTokenFull, values::kTokenBare)
RUX_STORED_TEXTS(OAuthErrorBody, values::kOAuthError, values::kOAuthErrorEmpty)
RUX_STORED_TEXTS(IdClaims, values::kClaimsMicrosoft, values::kClaimsGoogle)
RUX_STORED_TEXTS(ImageGenerationRequest, values::kImageRequest, values::kImageRequestBare)
RUX_STORED_TEXTS(DecisionOption, values::kOptionShip, values::kOptionWait)
RUX_STORED_TEXTS(Question, values::kQuestionChoice, values::kQuestionScore)
RUX_STORED_TEXTS(DecisionRequest, values::kDecision, values::kDecisionBare)
RUX_STORED_TEXTS(ChannelRecord, values::kChannelFull, values::kChannelPlain)
RUX_STORED_TEXTS(ServiceIdentityExport, values::kIdentityFull, values::kIdentityBare)
RUX_STORED_TEXTS(ApiKeyExport, values::kApiKeyFull, values::kApiKeyBare)
RUX_STORED_TEXTS(WorkspaceRef, values::kWorkspaceRef)
RUX_STORED_TEXTS(CustomStatus, values::kCustomStatus, values::kCustomStatusEmoji)

#undef RUX_STORED_TEXTS

}  // namespace rux::testing
