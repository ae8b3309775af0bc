// SharingStore: share links with an index from each link's token key to the link, each
// organisation's share-link settings, and the share spaces made for app links. Nothing
// is deleted: a link that stops working says so in its record. Changes of one link are
// serialised by the caller's lease, not compared here.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/store/store_error.hpp"
#include "proto/outbox_event.hpp"
#include "records/share_link_records.hpp"

namespace rux::store {

class SharingStore {
 public:
  virtual ~SharingStore() = default;

  // Create and update both write the link whole, replacing one of the same id, and
  // point its token key at it; a token key the link no longer carries stops finding it.
  [[nodiscard]] virtual StoreResult<void> create_share_link(const ShareLinkRecord& link,
                                                            std::span<const OutboxEvent> events) = 0;
  [[nodiscard]] virtual StoreResult<void> update_share_link(const ShareLinkRecord& link,
                                                            std::span<const OutboxEvent> events) = 0;
  [[nodiscard]] virtual StoreResult<std::optional<ShareLinkRecord>> get_share_link(
      std::string_view organisation_id, std::string_view workspace_id, std::string_view link_id) = 0;
  // The link whose current token key is `token_key`.
  [[nodiscard]] virtual StoreResult<std::optional<ShareLinkRecord>> find_share_link_by_token(
      std::string_view token_key) = 0;
  // By link id.
  [[nodiscard]] virtual StoreResult<std::vector<ShareLinkRecord>> list_space_share_links(
      std::string_view organisation_id, std::string_view workspace_id) = 0;
  [[nodiscard]] virtual StoreResult<std::optional<ShareLinkSettings>> get_share_link_settings(
      std::string_view organisation_id) = 0;
  [[nodiscard]] virtual StoreResult<void> put_share_link_settings(std::string_view organisation_id,
                                                                  const ShareLinkSettings& settings,
                                                                  std::span<const OutboxEvent> events) = 0;
  // Writes the link first (without events) when one is given, then the share space with
  // the events; a reader may see the link before the share space.
  [[nodiscard]] virtual StoreResult<void> put_share_space(const ShareSpaceRecord& space,
                                                          const std::optional<ShareLinkRecord>& link,
                                                          std::span<const OutboxEvent> events) = 0;
  [[nodiscard]] virtual StoreResult<std::optional<ShareSpaceRecord>> get_share_space(
      std::string_view organisation_id, std::string_view workspace_id) = 0;
  // By space id.
  [[nodiscard]] virtual StoreResult<std::vector<ShareSpaceRecord>> list_share_spaces(
      std::string_view organisation_id) = 0;
};

}  // namespace rux::store
