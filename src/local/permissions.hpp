// Command permissions: which commands the web front end may invoke, from which window
// and origin.
//
// Every command owner (the program itself, each command group of the window shell,
// each plugin) has a manifest: an allow and a deny permission per command and a default
// permission set. The program's capabilities name permissions and sets of those
// manifests for the main window; resolving them gives, per command key, the grants
// that admit a call. The shell checks every invocation against the resolved lists
// before any handler runs, the request bridge included.
//
// Command keys: the program's own commands by their bare name (`local_request`); every
// other command as "plugin:" + group + "|" + name, the group being the manifest key
// without a leading "core:" (`plugin:window|title`, `plugin:dictation|start`).
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rux::local {

inline constexpr std::string_view kAppManifest = "__app-acl__";

// A scope: lists of JSON values (kept as compact JSON texts).
struct Scope {
  std::vector<std::string> allow = {};
  std::vector<std::string> deny = {};
};

struct Permission {
  std::string identifier = {};
  std::vector<std::string> commands_allowed = {};
  std::vector<std::string> commands_denied = {};
  std::optional<std::vector<std::string>> scope_allow = {};
  std::optional<std::vector<std::string>> scope_deny = {};
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  // A bare member names a permission or set of the same manifest; "manifest:identifier"
  // one of another manifest (the manifest key may hold a colon: "core:path:default").
  std::vector<std::string> members;
};

struct Manifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission> permissions;  // by identifier
  std::map<std::string, PermissionSet> sets;      // further sets
};

using ManifestMap = std::map<std::string, Manifest>;

// The calling page, as the shell determined it (never as the page claims it).
struct CallOrigin {
  bool local = true;  // the program's own front end
  std::string url;    // the page's address when remote
};

struct Grant {
  bool local = true;
  std::string remote_pattern = {};  // URL glob when not local
  std::vector<std::string> window_patterns = {};
  std::vector<std::string> webview_patterns = {};
  std::optional<std::uint64_t> scope_id = {};
};

struct ResolvedLists {
  std::map<std::string, std::vector<Grant>, std::less<>> allowed;
  std::map<std::string, std::vector<Grant>, std::less<>> denied;
  std::map<std::uint64_t, Scope> command_scopes;
  std::map<std::string, Scope, std::less<>> global_scopes;
};

struct PermissionReference {
  std::string name;  // "core:default", "opener:allow-open-url"
  std::optional<Scope> scope;
};

struct Capability {
  std::vector<PermissionReference> permissions = {};
  std::vector<std::string> windows = {};
  std::vector<std::string> webviews = {};
  bool local = true;
  std::vector<std::string> remote_urls = {};
};

// The twenty manifests the program carries.
[[nodiscard]] ManifestMap permission_manifests();
// The program's capabilities: everything is granted to the main window's own front end.
[[nodiscard]] std::vector<Capability> program_capabilities();
// Expands sets and references into grants per command key; grants are appended, never
// merged. Fails on a reference to a manifest, permission or set that does not exist.
[[nodiscard]] std::expected<ResolvedLists, std::string> resolve_capabilities(const ManifestMap& manifests,
                                                                            const std::vector<Capability>& caps);

[[nodiscard]] std::string command_key(std::string_view manifest_key, std::string_view command);
// "allow-" or "deny-" and the command with underscores as hyphens.
[[nodiscard]] std::string permission_identifier(bool allow, std::string_view command);

// '*' matches any run of characters, '?' any one.
[[nodiscard]] bool glob_match(std::string_view pattern, std::string_view text);

struct Invocation {
  std::string_view key;
  std::string_view window_label;
  std::string_view webview_label;
  CallOrigin origin;
};

// The grants that admit the call, or "Command <key> not allowed by ACL".
[[nodiscard]] std::expected<std::vector<Grant>, std::string> check_invocation(const ResolvedLists& lists,
                                                                              const Invocation& call);

}  // namespace rux::local
