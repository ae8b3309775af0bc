#include "local/permissions.hpp"

#include <initializer_list>

namespace rux::local {

namespace {

using Names = std::initializer_list<std::string_view>;

struct ManifestSpec {
  std::string_view key;
  Names commands;  // each gets its allow- and deny- permission
  Names defaults;  // commands whose allow- permission the default set holds, in order
  bool has_default = true;
};

// The shell's command groups and plugins, and the program's own commands. Default sets
// keep the order in which they are stored, which is not always identifier order.
const ManifestSpec kManifests[] = {
    {kAppManifest,
     {"local_probe_report", "local_provider_key_set", "local_provider_test", "local_request", "local_request_body",
      "local_request_cancel", "local_request_end", "local_settings_get", "local_settings_set", "update_check",
      "update_install"},
     {},
     false},
    {"auth-sheet", {"open"}, {"open"}},
    {"core:app",
     {"app_hide", "app_show", "bundle_type", "default_window_icon", "exit", "fetch_data_store_identifiers",
      "identifier", "name", "register_listener", "remove_data_store", "remove_listener", "set_app_theme",
      "set_dock_visibility", "shell_version", "supports_multiple_windows", "version"},
     {"version", "name", "shell_version", "identifier", "bundle_type", "register_listener", "remove_listener",
      "supports_multiple_windows"}},
    {"core:event", {"emit", "emit_to", "listen", "unlisten"}, {"listen", "unlisten", "emit", "emit_to"}},
    {"core:image", {"from_bytes", "from_path", "new", "rgba", "size"}, {"new", "from_bytes", "from_path", "rgba", "size"}},
    {"core:menu",
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
      "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp", "set_as_window_menu",
      "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text", "text"},
     {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
      "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled", "set_enabled", "set_accelerator",
      "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp", "is_checked", "set_checked", "set_icon"}},
    {"core:path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"},
     {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
    {"core:resources", {"close"}, {"close"}},
    {"core:tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
     {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
      "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template", "set_show_menu_on_left_click"}},
    {"core:webview",
     {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
      "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize", "set_webview_background_color",
      "set_webview_focus", "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
      "webview_hide", "webview_position", "webview_show", "webview_size"},
     {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
    {"core:window",
     {"activity_name", "available_monitors", "center", "close", "create", "current_monitor", "cursor_position",
      "destroy", "get_all_windows", "hide", "inner_position", "inner_size", "internal_toggle_maximize",
      "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
      "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible", "maximize",
      "minimize", "monitor_from_point", "outer_position", "outer_size", "primary_monitor", "request_user_attention",
      "scale_factor", "scene_identifier", "set_always_on_bottom", "set_always_on_top", "set_background_color",
      "set_badge_count", "set_badge_label", "set_closable", "set_content_protected", "set_cursor_grab",
      "set_cursor_icon", "set_cursor_position", "set_cursor_visible", "set_decorations", "set_effects", "set_enabled",
      "set_focus", "set_focusable", "set_fullscreen", "set_fullscreen_on_monitor", "set_icon",
      "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size", "set_minimizable",
      "set_overlay_icon", "set_position", "set_progress_bar", "set_resizable", "set_shadow", "set_simple_fullscreen",
      "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title", "set_title_bar_style",
      "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging", "theme", "title",
      "toggle_maximize", "unmaximize", "unminimize"},
     {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
      "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable", "is_maximizable",
      "is_minimizable", "is_closable", "is_visible", "is_enabled", "title", "current_monitor", "primary_monitor",
      "monitor_from_point", "available_monitors", "cursor_position", "theme", "is_always_on_top", "activity_name",
      "scene_identifier", "internal_toggle_maximize"}},
    {"deep-link", {"get_current", "is_registered", "register", "unregister"}, {"get_current"}},
    {"dialog", {"message", "open", "save"}, {"message", "save", "open"}},
    {"dictation", {"availability", "start", "stop"}, {"availability", "start", "stop"}},
    {"notification",
     {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active", "get_pending",
      "is_permission_granted", "list_channels", "notify", "permission_state", "register_action_types",
      "register_listener", "remove_active", "remove_listener", "request_permission", "show"},
     {"is_permission_granted", "request_permission", "notify", "register_action_types", "register_listener",
      "remove_listener", "cancel", "get_pending", "remove_active", "get_active", "check_permissions", "show", "batch",
      "list_channels", "delete_channel", "create_channel", "permission_state"}},
    {"opener", {"open_path", "open_url", "reveal_item_in_dir"}, {"open_url", "reveal_item_in_dir"}},
    {"push", {"listen", "permission", "request_permission", "set_badge", "token"},
     {"permission", "request_permission", "token", "listen", "set_badge"}},
    {"system-bars", {"listen", "set_style"}, {"listen", "set_style"}},
    {"updater", {"check", "download", "download_and_install", "install"},
     {"check", "download", "install", "download_and_install"}},
};

Permission rule_permission(bool allow, std::string_view command) {
  Permission p;
  p.identifier = permission_identifier(allow, command);
  (allow ? p.commands_allowed : p.commands_denied).emplace_back(command);
  return p;
}

PermissionSet default_set(std::vector<std::string> members) {
  return PermissionSet{.identifier = "default", .description = "", .members = std::move(members)};
}

std::string url_scope_entry(std::string_view url) { return R"({"url":")" + std::string(url) + R"("})"; }

// Splits "manifest:identifier" at its last colon; a bare name belongs to `home`.
std::pair<std::string, std::string> split_reference(std::string_view name, std::string_view home) {
  const auto colon = name.rfind(':');
  if (colon == std::string_view::npos) return {std::string(home), std::string(name)};
  return {std::string(name.substr(0, colon)), std::string(name.substr(colon + 1))};
}

// Collects the permissions a reference stands for, expanding sets recursively.
std::expected<void, std::string> expand(const ManifestMap& manifests, const std::string& manifest_key,
                                        const std::string& identifier,
                                        std::vector<std::pair<std::string, const Permission*>>& out, int depth) {
  if (depth > 16) return std::unexpected("permission sets nest too deep at " + manifest_key + ":" + identifier);
  const auto m = manifests.find(manifest_key);
  if (m == manifests.end()) return std::unexpected("no manifest " + manifest_key);
  const Manifest& manifest = m->second;
  const PermissionSet* set = nullptr;
  if (identifier == "default" && manifest.default_set) {
    set = &*manifest.default_set;
  } else if (auto s = manifest.sets.find(identifier); s != manifest.sets.end()) {
    set = &s->second;
  }
  if (set) {
    for (const auto& member : set->members) {
      auto [key, id] = split_reference(member, manifest_key);
      if (auto r = expand(manifests, key, id, out, depth + 1); !r) return r;
    }
    return {};
  }
  const auto p = manifest.permissions.find(identifier);
  if (p == manifest.permissions.end()) return std::unexpected("no permission " + manifest_key + ":" + identifier);
  out.emplace_back(manifest_key, &p->second);
  return {};
}

}  // namespace

std::string permission_identifier(bool allow, std::string_view command) {
  std::string id = allow ? "allow-" : "deny-";
  for (char c : command) id.push_back(c == '_' ? '-' : c);
  return id;
}

std::string command_key(std::string_view manifest_key, std::string_view command) {
  if (manifest_key == kAppManifest) return std::string(command);
  std::string_view group = manifest_key;
  if (group.starts_with("core:")) group.remove_prefix(5);
  std::string key = "plugin:";
  key += group;
  key += '|';
  key += command;
  return key;
}

ManifestMap permission_manifests() {
  ManifestMap map;
  for (const auto& spec : kManifests) {
    Manifest& m = map[std::string(spec.key)];
    for (auto command : spec.commands) {
      for (bool allow : {true, false}) {
        auto p = rule_permission(allow, command);
        m.permissions.emplace(p.identifier, std::move(p));
      }
    }
    if (spec.has_default) {
      std::vector<std::string> members;
      for (auto command : spec.defaults) members.push_back(permission_identifier(true, command));
      m.default_set = default_set(std::move(members));
    }
  }
  // The umbrella manifest: no permissions, its default set is the nine group defaults.
  map["core"].default_set =
      default_set({"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
                   "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
                   "core:tray:default"});

  // The dialog's ask and confirm permissions govern its one `message` command.
  Manifest& dialog = map["dialog"];
  for (std::string_view alias : {"ask", "confirm"}) {
    Permission allow{.identifier = "allow-" + std::string(alias), .commands_allowed = {"message"}};
    Permission deny{.identifier = "deny-" + std::string(alias), .commands_denied = {"message"}};
    dialog.permissions.emplace(allow.identifier, std::move(allow));
    dialog.permissions.emplace(deny.identifier, std::move(deny));
  }
  // The opener's wide URL permission: a scope and no command of its own.
  Manifest& opener = map["opener"];
  Permission urls{.identifier = "allow-default-urls"};
  urls.scope_allow = std::vector<std::string>{url_scope_entry("mailto:*"), url_scope_entry("tel:*"),
                                              url_scope_entry("http://*"), url_scope_entry("https://*")};
  opener.permissions.emplace(urls.identifier, std::move(urls));
  opener.default_set->members.emplace_back("allow-default-urls");
  return map;
}

std::vector<Capability> program_capabilities() {
  Capability main;
  main.windows = {"main"};
  main.local = true;
  main.permissions.push_back({"core:default", std::nullopt});
  main.permissions.push_back({"core:window:allow-set-badge-count", std::nullopt});
  main.permissions.push_back({"core:window:allow-set-overlay-icon", std::nullopt});
  for (std::string_view command :
       {"local_probe_report", "local_provider_key_set", "local_provider_test", "local_request", "local_request_body",
        "local_request_cancel", "local_request_end", "local_settings_get", "local_settings_set", "update_check",
        "update_install"}) {
    main.permissions.push_back({std::string(kAppManifest) + ":" + permission_identifier(true, command), std::nullopt});
  }
  main.permissions.push_back({"deep-link:default", std::nullopt});
  main.permissions.push_back({"dialog:allow-ask", std::nullopt});
  main.permissions.push_back({"dialog:allow-message", std::nullopt});
  main.permissions.push_back({"dictation:default", std::nullopt});
  main.permissions.push_back({"notification:default", std::nullopt});
  // The opener may open secure addresses and the two loopback names, nothing else: not
  // its own wider default (plain HTTP anywhere, mail and telephone links).
  main.permissions.push_back(
      {"opener:allow-open-url",
       Scope{.allow = {url_scope_entry("https://*"), url_scope_entry("http://localhost:*"),
                       url_scope_entry("http://127.0.0.1:*")}}});
  return {main};
}

std::expected<ResolvedLists, std::string> resolve_capabilities(const ManifestMap& manifests,
                                                               const std::vector<Capability>& caps) {
  ResolvedLists lists;
  std::uint64_t next_scope = 1;
  for (const auto& cap : caps) {
    for (const auto& ref : cap.permissions) {
      auto [manifest_key, identifier] = split_reference(ref.name, "");
      std::vector<std::pair<std::string, const Permission*>> permissions;
      if (auto r = expand(manifests, manifest_key, identifier, permissions, 0); !r) return std::unexpected(r.error());
      std::optional<std::uint64_t> scope_id;
      if (ref.scope) {
        scope_id = next_scope++;
        lists.command_scopes.emplace(*scope_id, *ref.scope);
      }
      auto grants = [&] {
        std::vector<Grant> out;
        if (cap.local) out.push_back(Grant{.local = true, .window_patterns = cap.windows,
                                           .webview_patterns = cap.webviews, .scope_id = scope_id});
        for (const auto& url : cap.remote_urls) {
          out.push_back(Grant{.local = false, .remote_pattern = url, .window_patterns = cap.windows,
                              .webview_patterns = cap.webviews, .scope_id = scope_id});
        }
        return out;
      }();
      for (const auto& [key, permission] : permissions) {
        for (const auto& command : permission->commands_allowed) {
          auto& list = lists.allowed[command_key(key, command)];
          list.insert(list.end(), grants.begin(), grants.end());
        }
        for (const auto& command : permission->commands_denied) {
          auto& list = lists.denied[command_key(key, command)];
          list.insert(list.end(), grants.begin(), grants.end());
        }
      }
    }
  }
  return lists;
}

bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

namespace {

bool origin_matches(const Grant& g, const CallOrigin& origin) {
  if (g.local) return origin.local;
  return !origin.local && glob_match(g.remote_pattern, origin.url);
}

bool labels_match(const Grant& g, const Invocation& call) {
  for (const auto& w : g.window_patterns) {
    if (glob_match(w, call.window_label)) return true;
  }
  for (const auto& v : g.webview_patterns) {
    if (glob_match(v, call.webview_label)) return true;
  }
  return false;
}

}  // namespace

std::expected<std::vector<Grant>, std::string> check_invocation(const ResolvedLists& lists, const Invocation& call) {
  auto refused = [&] { return std::unexpected("Command " + std::string(call.key) + " not allowed by ACL"); };
  if (auto d = lists.denied.find(call.key); d != lists.denied.end()) {
    for (const auto& g : d->second) {
      if (origin_matches(g, call.origin)) return refused();
    }
  }
  std::vector<Grant> matching;
  if (auto a = lists.allowed.find(call.key); a != lists.allowed.end()) {
    for (const auto& g : a->second) {
      if (origin_matches(g, call.origin) && labels_match(g, call)) matching.push_back(g);
    }
  }
  if (matching.empty()) return refused();
  return matching;
}

}  // namespace rux::local
