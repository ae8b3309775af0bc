// The ids of entries of a drive mounted into a space folder, and telling such an id (or
// a mount folder's id) from an entry of the space's own tree.
//
// A drive entry's id is "ext." + the mount id + "." + the provider's item id in
// base64url without padding; mount ids never hold a ".". An id that begins with "ext."
// but does not decode names no file, never an ordinary entry.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.hpp"

namespace rux {

struct AppState;

struct ConnectorEntryRef {
  std::string mount_id;
  std::string item_id;
  friend bool operator==(const ConnectorEntryRef&, const ConnectorEntryRef&) = default;
};

// Where in a mounted drive an id points: the mount, and the item (for a mount folder,
// the mount's root item; none means the drive's root).
struct ConnectorLocation {
  std::string mount_id;
  std::optional<std::string> item_id;
};

[[nodiscard]] std::optional<ConnectorEntryRef> parse_connector_entry_id(std::string_view id);
[[nodiscard]] std::string connector_entry_id(std::string_view mount_id, std::string_view item_id);

// None for an ordinary entry of the space (a file id, a plain folder id, a trashed mount
// folder); 404 "file not found" for a drive id whose mount is not the space's.
// Blocking: at most one folder read.
[[nodiscard]] Result<std::optional<ConnectorLocation>> resolve_connector_location(const AppState& state,
                                                                                  std::string_view organisation_id,
                                                                                  std::string_view workspace_id,
                                                                                  std::string_view entry_id);

}  // namespace rux
