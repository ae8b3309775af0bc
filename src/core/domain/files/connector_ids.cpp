#include "core/domain/files/connector_ids.hpp"

#include "base/crypto.hpp"
#include "base/unicode_text.hpp"
#include "core/app_state.hpp"
#include "core/store/content_store.hpp"

namespace rux {
namespace {

constexpr std::string_view kPrefix = "ext.";

// The mount of that id when it belongs to the space. Mounts are kept by the connector
// store, which this build does not have yet: no space has a mount, so every drive id and
// every mount folder names nothing.
std::optional<ConnectorLocation> find_space_mount(const AppState&, std::string_view, std::string_view,
                                                  std::string_view) {
  return std::nullopt;
}

bool is_unpadded_base64url(std::string_view text) {
  for (const char c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::optional<ConnectorEntryRef> parse_connector_entry_id(std::string_view id) {
  if (id.size() <= kPrefix.size() || !id.starts_with(kPrefix)) return std::nullopt;
  const std::string_view rest = id.substr(kPrefix.size());
  const std::size_t dot = rest.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == rest.size()) return std::nullopt;
  const std::string_view encoded = rest.substr(dot + 1);
  if (!is_unpadded_base64url(encoded)) return std::nullopt;
  auto item = base64url_decode(encoded);
  if (!item || item->empty() || utf8_lossy(*item) != *item) return std::nullopt;
  return ConnectorEntryRef{std::string(rest.substr(0, dot)), std::move(*item)};
}

std::string connector_entry_id(std::string_view mount_id, std::string_view item_id) {
  std::string id(kPrefix);
  id.append(mount_id).append(".").append(base64url_encode(item_id));
  return id;
}

Result<std::optional<ConnectorLocation>> resolve_connector_location(const AppState& state,
                                                                    std::string_view organisation_id,
                                                                    std::string_view workspace_id,
                                                                    std::string_view entry_id) {
  if (auto ref = parse_connector_entry_id(entry_id)) {
    auto mount = find_space_mount(state, organisation_id, workspace_id, ref->mount_id);
    if (!mount) return std::unexpected(AppError::not_found("file"));
    mount->item_id = std::move(ref->item_id);
    return mount;
  }
  if (entry_id.starts_with(kPrefix)) return std::unexpected(AppError::not_found("file"));
  auto folder = state.stores.content->get_folder(organisation_id, workspace_id, entry_id);
  if (!folder) return std::unexpected(store::store_error_to_app_error(std::move(folder.error())));
  const bool mount_folder = *folder && (*folder)->source == "connector" && (*folder)->status != FileStatus::Trashed &&
                            (*folder)->connection_id;
  if (!mount_folder) return std::optional<ConnectorLocation>();
  auto mount = find_space_mount(state, organisation_id, workspace_id, *(*folder)->connection_id);
  if (!mount) return std::unexpected(AppError::not_found("file"));
  return mount;
}

}  // namespace rux
