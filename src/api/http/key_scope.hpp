// What API keys and tokens may call. People's sessions never consult this: what a
// person may do is decided by the handlers. Each route's registration names its
// requirement (`Operation::key_scope`), so the table cannot drift from the routes:
//
//   "public"          open to everyone; a key is not even checked
//   a scope name      a key needs that scope ("files:read", ...)
//   "any_key"         any valid key that is not a SCIM token; the handler decides the rest
//   "scim"            SCIM tokens only
//   "app_token_only"  app tokens only, through the app-token layer's own route list
//   "people_only"     no key and no token (also what an empty key_scope means)
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/app_error.hpp"

namespace rux::http {

struct Request;

// The scopes an API key can hold, in their fixed order (stored keys name them by text).
enum class ApiScope : std::uint8_t {
  WorkspacesRead, FilesRead, FilesWrite, ConversationsRead, ConversationsWrite, CodeRunsRead, CodeRunsWrite,
  ShareLinksRead, ShareLinksWrite, ChannelsRead, ChannelsWrite, WorkflowsRead, WorkflowsWrite, WorkflowsRun,
  RecordsRead, RecordsWrite,
};

inline constexpr std::array<std::string_view, 16> kApiScopeNames = {
    "workspaces:read", "files:read",     "files:write",    "conversations:read", "conversations:write",
    "code_runs:read",  "code_runs:write", "share_links:read", "share_links:write", "channels:read",
    "channels:write",  "workflows:read", "workflows:write", "workflows:run",      "records:read",
    "records:write",
};

[[nodiscard]] constexpr std::string_view api_scope_name(ApiScope s) { return kApiScopeNames[static_cast<int>(s)]; }
[[nodiscard]] std::optional<ApiScope> api_scope_from_name(std::string_view name);

// A route's requirement, read from its registration.
struct EndpointScope {
  enum class Kind : std::uint8_t { Public, Scope, AnyKey, Scim, AppTokenOnly, PeopleOnly } kind = Kind::PeopleOnly;
  ApiScope scope = ApiScope::WorkspacesRead;  // when kind is Scope
};

// The requirement of the request's matched route (nothing for an unmatched request or a
// route that names none, which keys and tokens treat as closed).
[[nodiscard]] std::optional<EndpointScope> endpoint_scope(const Request& request);
[[nodiscard]] std::optional<EndpointScope> parse_endpoint_scope(std::string_view key_scope);

// The decision for an ordinary API key (SCIM tokens are handled by the API-key layer):
// a `write` scope also grants the `read` scope of the same resource, nothing more.
[[nodiscard]] Result<void> check_key_scope(std::optional<EndpointScope> requirement, std::span<const ApiScope> held);

}  // namespace rux::http
