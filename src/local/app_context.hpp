// The application context: everything the desktop program decides about itself,
// compiled in and built once before any window opens.
//
// It holds the configuration (identity, the one window, the page policy, the build and
// packaging settings, the plugin sections), the package information, the embedded
// front end (local/asset_table.hpp) and the command permissions (local/permissions.hpp).
// Nothing is read from a file; the one value that comes from outside the source tree
// is the update verification key, which the build configures (a release key pair is
// the publisher's, not the repository's). Immutable once built; read from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "local/asset_table.hpp"
#include "local/permissions.hpp"

namespace rux::local {

inline constexpr std::string_view kProductName = "Rux";
inline constexpr std::string_view kAppVersion = "14.21.0";
// Reverse-domain identifier: names the data folder and the sign-in link scheme.
inline constexpr std::string_view kAppIdentifier = "app.rux.desktop";
// The origin the window shell serves the front end under (the program's own scheme).
inline constexpr std::string_view kAppScheme = "rux";
inline constexpr std::string_view kAppOrigin = "rux://localhost";

// True when `uri` belongs to the program's own origin: scheme "rux", host "localhost",
// no port and no user part. Everything else is a remote page, and never navigated to.
[[nodiscard]] bool is_app_origin(std::string_view uri);

// One window's settings; sizes in logical pixels. Settings the shell has no use for on
// this platform are left out; they keep the shell's own behaviour.
struct WindowConfig {
  std::string label;
  bool create = true;
  std::string url;
  std::string title;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<double> x, y;
  bool center = false;
  bool drag_drop_enabled = true;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool focus = true, visible = true, decorations = true;
  bool fullscreen = false, maximized = false, transparent = false;
  bool always_on_top = false, skip_taskbar = false;
  bool zoom_hotkeys_enabled = false;
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;    // pre-release, empty when none
  std::string build;  // build metadata, empty when none
  friend bool operator==(const SemVer&, const SemVer&) = default;
};
// "14.21.0", "1.2.3-rc.1+abc"; none for anything else.
[[nodiscard]] std::optional<SemVer> parse_semver(std::string_view text);
// Precedence: numbers, then a release above its pre-releases, then pre-release fields
// (numeric below alphanumeric); build metadata does not count. <0, 0, >0.
[[nodiscard]] int compare_semver(const SemVer& a, const SemVer& b);

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  std::string content_security_policy;
  std::vector<std::string_view> policy_exempt_directives;
  std::string dev_url;
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
  // Plugin name to its section, a compact JSON text with object keys sorted.
  std::map<std::string, std::string> plugin_sections;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string crate_name;
};

struct WindowIcon {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0, height = 0;
};

struct AppContext {
  AppConfig config;
  PackageInfo package;
  std::optional<WindowIcon> default_window_icon;
  const AssetTable* assets = nullptr;
  ManifestMap manifests;
  ResolvedLists permissions;

  [[nodiscard]] const WindowConfig* window(std::string_view label) const;
  // The update verification key from the `updater` section; empty when none is set.
  [[nodiscard]] std::string updater_pubkey() const;
};

struct ContextOptions {
  // The minisign public key (the Base64 text of its two-line key file) that releases
  // are verified with; empty leaves the program unable to install updates.
  std::string updater_pubkey;
};

// Builds the context. Fails only when a compiled-in value does not parse.
[[nodiscard]] std::expected<std::shared_ptr<const AppContext>, std::string> generated_app_context(
    const AssetTable& assets, const ContextOptions& options);

}  // namespace rux::local
