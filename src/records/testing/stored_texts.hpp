// The stored texts of the records, for the typed table in records/stored_records_test.cpp
// (base/testing/record_table.hpp) and for the tests of each record's own rules. Each
// text is in the form the writer writes; between them the texts of a record give every
// optional value both with and without a value. Test code only.
#pragma once

#include <string>
#include <vector>

#include "base/testing/record_table.hpp"
#include "records/job_record.hpp"
#include "records/organisation_record.hpp"
#include "records/session_record.hpp"
#include "records/small_values.hpp"
#include "records/user_record.hpp"
#include "records/workspace_member_record.hpp"
#include "records/workspace_record.hpp"

namespace rux::testing {

inline const std::string kHex64 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// --- sessions -----------------------------------------------------------------------

inline const std::string kSessionHash = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

inline const std::string kSessionFull =
    R"({"token_hash":")" + kSessionHash + R"(","user_id":"u1","organisation_id":"org-1","subject":"sub-1",)"
    R"("refresh_token_enc":"bm9uY2Vub25jZQ-_x","id_token_enc":"aWQ","auth_method":"oidc",)"
    R"("created_at":"2024-05-01T09:30:00Z","expires_at":"2024-05-31T09:30:00Z","checked_at":"2024-05-02T00:00:00.001Z",)"
    R"("reauthenticated_at":"2024-05-01T10:00:00.500Z"})";

inline const std::string kSessionLocal =
    R"({"token_hash":")" + kSessionHash + R"(","user_id":"u1","organisation_id":"local","subject":"",)"
    R"("refresh_token_enc":null,"id_token_enc":null,"auth_method":"local","created_at":"2024-05-01T09:30:00Z",)"
    R"("expires_at":"2024-05-31T09:30:00Z","checked_at":"2024-05-01T09:30:00Z","reauthenticated_at":null})";

template <>
struct StoredTexts<SessionRecord> {
  static std::vector<std::string> texts() { return {kSessionFull, kSessionLocal}; }
};

// --- people -------------------------------------------------------------------------

inline const std::string kUserFull =
    R"({"id":"0190a1b2-0000-7000-8000-000000000001","organisation_id":"org-1","email":"Ada@Example.com",)"
    R"("email_lower":"ada@example.com","display_name":"Ada \"Countess\" Lovelace\n","search_prefixes":["a","ad","ada"],)"
    R"("role":"owner","status":"active","platform_admin":true,"avatar_url":"https://img.example/a.png",)"
    R"("avatar":")" + kHex64 + R"(.webp","last_login_at":"2024-05-01T09:30:00.250Z","created_at":"2024-01-01T00:00:00Z",)"
    R"("updated_at":"2024-05-01T09:30:00.000001Z","terms":{"version":"2024-01","accepted_at":"2024-01-02T03:04:05Z"},)"
    R"("identity":{"issuer":"https://issuer.example","subject":"sub-1"},"locale":"de",)"
    R"("invite_sent_at":"0001-01-01T00:00:00.000000007Z"})";

inline const std::string kUserPlain =
    R"({"id":"u2","organisation_id":"org-1","email":"b@x.io","email_lower":"b@x.io","display_name":"B",)"
    R"("search_prefixes":[],"role":"member","status":"invited","platform_admin":false,"avatar_url":null,)"
    R"("avatar":null,"last_login_at":null,"created_at":"2024-01-01T00:00:00Z","updated_at":"9999-12-31T23:59:59Z",)"
    R"("terms":null,"identity":null,"locale":null,"invite_sent_at":null})";

template <>
struct StoredTexts<UserRecord> {
  static std::vector<std::string> texts() { return {kUserFull, kUserPlain}; }
};
template <>
struct StoredTexts<UserIdentity> {
  static std::vector<std::string> texts() { return {R"({"issuer":"https://issuer.example","subject":"sub-1"})"}; }
};
template <>
struct StoredTexts<TermsAcceptance> {
  static std::vector<std::string> texts() { return {R"({"version":"2024-01","accepted_at":"2024-01-02T03:04:05Z"})"}; }
};

// --- organisations ------------------------------------------------------------------

inline const std::string kDefaultLogin =
    R"({"password_enabled":true,"magic_link_enabled":true,"passkey_enabled":true,"mfa_required":false,)"
    R"("sso_enforced":false,"jit_provisioning":false,"session_ttl_minutes":720,"allowed_domains":[],)"
    R"("identity_providers":[]})";

inline const std::string kSamlProvider =
    R"({"id":"p1","issuer_idp_id":"i1","kind":"saml","display_name":"Okta","issuer_url":null,"client_id":null,)"
    R"("scopes":[],"tenant_id":null})";
inline const std::string kEntraProvider =
    R"({"id":"p2","issuer_idp_id":"i2","kind":"entra","display_name":"Entra","issuer_url":"https://login.example",)"
    R"("client_id":"c2","scopes":["openid","email"],"tenant_id":"t2"})";

inline const std::string kStrictLogin =
    R"({"password_enabled":false,"magic_link_enabled":false,"passkey_enabled":true,)"
    R"("mfa_required":true,"sso_enforced":true,"jit_provisioning":true,"session_ttl_minutes":43200,)"
    R"("allowed_domains":["acme.com","acme.de"],"identity_providers":[)" + kSamlProvider + "," + kEntraProvider + "]}";

// Every key, every optional one without a value.
inline const std::string kOrganisationPlain =
    R"({"id":"o1","slug":"acme","name":"Acme","logo":null,"brand_color":null,"created_at":"2024-01-01T00:00:00Z",)"
    R"("updated_at":"2024-01-02T00:00:00Z","user_count":3,"login_config":)" + kDefaultLogin +
    R"(,"terms":null,"issuer_org_id":null,"default_locale":null,"default_workspace_id":null,)"
    R"("members_create_workspaces":true,"app_approval":"workspace_admins"})";

inline const std::string kOrganisationFull =
    R"({"id":"o1","slug":"acme","name":"Acme \"Ltd\"","logo":")" + kHex64 + R"(.svg","brand_color":"#1a7f4b",)"
    R"("created_at":"2024-01-01T00:00:00Z","updated_at":"2024-01-02T00:00:00.250Z","user_count":-2,)"
    R"("login_config":)" + kStrictLogin + R"(,)"
    R"("terms":{"version":"2024-01","accepted_at":"2024-01-01T00:00:00Z"},"issuer_org_id":"iss-o1",)"
    R"("default_locale":"hu","default_workspace_id":"w1","members_create_workspaces":false,)"
    R"("app_approval":"org_admins"})";

template <>
struct StoredTexts<OrganisationRecord> {
  static std::vector<std::string> texts() { return {kOrganisationPlain, kOrganisationFull}; }
};
template <>
struct StoredTexts<LoginConfigRecord> {
  static std::vector<std::string> texts() { return {kDefaultLogin, kStrictLogin}; }
};
template <>
struct StoredTexts<IdpRecord> {
  static std::vector<std::string> texts() { return {kSamlProvider, kEntraProvider}; }
};

// The admin view of a provider: keys without a value are left out.
template <>
struct StoredTexts<IdentityProviderInfo> {
  static std::vector<std::string> texts() {
    return {R"({"id":"p1","kind":"saml","display_name":"Okta","client_secret_set":false,"scopes":[],)"
            R"("sp_metadata_url":"/api/v1/organisations/o1/login-config/identity-providers/p1/saml-metadata"})",
            R"({"id":"p2","kind":"entra","display_name":"Entra","issuer_url":"https://login.example",)"
            R"("client_id":"c2","tenant_id":"t2","client_secret_set":true,"scopes":["openid"]})"};
  }
};

// --- workspaces ---------------------------------------------------------------------

inline const std::string kWorkspaceActive =
    R"({"organisation_id":"o1","id":"w1","name":"General","description":"","colour":"#1a7f4b","is_default":true,)"
    R"("auto_join":true,"status":"active","revision":1,"created_by":"u1","created_at":"2024-05-01T09:30:00Z",)"
    R"("updated_at":"2024-05-01T09:30:00Z","archived_at":null,"time_zone":null,"deletion":null})";

inline const std::string kWorkspaceDeleted =
    R"({"organisation_id":"o1","id":"w2","name":"Old \"stuff\"","description":"Gone","colour":"teal",)"
    R"("is_default":false,"auto_join":false,"status":"archived","revision":9223372036854775807,"created_by":"u1",)"
    R"("created_at":"2024-05-01T09:30:00Z","updated_at":"2024-06-01T00:00:00Z","archived_at":"2024-06-01T00:00:00Z",)"
    R"("time_zone":"Europe/Vienna","deletion":{"deleted_at":"2024-06-01T00:00:00Z","deleted_by":"u2",)"
    R"("purge_after":"2024-07-01T00:00:00Z","active_before":true}})";

template <>
struct StoredTexts<WorkspaceRecord> {
  static std::vector<std::string> texts() { return {kWorkspaceActive, kWorkspaceDeleted}; }
};
template <>
struct StoredTexts<WorkspaceDeletion> {
  static std::vector<std::string> texts() {
    return {R"({"deleted_at":"2024-06-01T00:00:00Z","deleted_by":"u2","purge_after":"2024-07-01T00:00:00Z",)"
            R"("active_before":false})"};
  }
};

inline const std::string kWorkspaceMember =
    R"({"organisation_id":"o1","workspace_id":"w1","user_id":"u2","workspace_role":"editor","joined_via":"added",)"
    R"("added_by":"u1","joined_at":"2024-05-01T09:30:00Z","updated_at":"2024-05-02T09:30:00Z","member_type":"user"})";

template <>
struct StoredTexts<WorkspaceMemberRecord> {
  static std::vector<std::string> texts() {
    return {kWorkspaceMember,
            R"({"organisation_id":"o1","workspace_id":"w1","user_id":"s1","workspace_role":"admin",)"
            R"("joined_via":"auto_join","added_by":null,"joined_at":"2024-05-01T09:30:00Z",)"
            R"("updated_at":"2024-05-01T09:30:00Z","member_type":"service_identity"})"};
  }
};

// --- jobs ---------------------------------------------------------------------------

// Every optional value null, as the store's writer leaves a fresh job.
inline const std::string kJobQueued =
    R"({"id":"j1","job_type":"search.extract","organisation_id":null,"created_by":null,"resource_id":null,)"
    R"("status":"queued","attempts":0,"max_attempts":3,"priority":"normal","payload":null,"progress":null,)"
    R"("result":null,"error":null,"idempotency_key":null,"cancel_requested":false,"timeout_ms":120000,)"
    R"("created_at":"2024-05-01T09:30:00Z","not_before":null,"started_at":null,"heartbeat_at":null,)"
    R"("finished_at":null,"attempt_token":null,"run_token":null})";

inline const std::string kJobFailed =
    R"({"id":"j2","job_type":"agent.turn","organisation_id":"o1","created_by":"u1","resource_id":"c1",)"
    R"("status":"failed","attempts":1,"max_attempts":1,"priority":"high","payload":{"a":null,"b":[1,2.5,"x"]},)"
    R"("progress":"half","result":[true],"error":{"code":"timeout","message":"the run exceeded its timeout"},)"
    R"("idempotency_key":"k","cancel_requested":true,"timeout_ms":3600000,"created_at":"2024-05-01T09:30:00Z",)"
    R"("not_before":"2024-05-01T09:30:00.001Z","started_at":"2024-05-01T09:31:00Z",)"
    R"("heartbeat_at":"2024-05-01T09:32:00Z","finished_at":"2024-05-01T10:31:00Z","attempt_token":"at",)"
    R"("run_token":"rt"})";

template <>
struct StoredTexts<JobRecord> {
  static std::vector<std::string> texts() { return {kJobQueued, kJobFailed}; }
};
template <>
struct StoredTexts<JobFailure> {
  static std::vector<std::string> texts() { return {R"({"code":"timeout","message":"the run exceeded its timeout"})"}; }
};

// --- small values -------------------------------------------------------------------

template <>
struct StoredTexts<ErasePayload> {
  static std::vector<std::string> texts() {
    return {R"({"organisation_id":"org-1","user_id":"u-1","pseudonym":"erased-7"})"};
  }
};

}  // namespace rux::testing
