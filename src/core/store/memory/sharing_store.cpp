// Share links with their token index, share-link settings and share spaces, in memory
// in every edition. Nothing is ever deleted.
#include <array>
#include <string>

#include "core/store/memory/memory_stores.hpp"
#include "core/store/sharing_store.hpp"

namespace rux::store::memory {

namespace {

struct SharingTables {
  KeyedTable<3, ShareLinkRecord> links;               // (organisation, space, link)
  KeyedTable<1, std::array<std::string, 3>> tokens;   // token key -> (organisation, space, link)
  KeyedTable<1, ShareLinkSettings> settings;          // organisation
  KeyedTable<2, ShareSpaceRecord> share_spaces;       // (organisation, space)
};

// A link whose token key changed must not open with the old token: the entry of its
// previous key goes with the write.
void write_link(SharingTables& t, const ShareLinkRecord& link) {
  if (const auto* stored = t.links.find_stored({link.organisation_id, link.workspace_id, link.id});
      stored && stored->token_key != link.token_key) {
    t.tokens.erase({stored->token_key});
  }
  t.tokens.put({link.token_key}, {link.organisation_id, link.workspace_id, link.id});
  t.links.put({link.organisation_id, link.workspace_id, link.id}, link);
}

class MemorySharingStore final : public MemoryBacked<SharingStore> {
 public:
  using MemoryBacked::MemoryBacked;

  StoreResult<void> create_share_link(const ShareLinkRecord& link, std::span<const OutboxEvent> events) override {
    return put_link(link, events);
  }
  StoreResult<void> update_share_link(const ShareLinkRecord& link, std::span<const OutboxEvent> events) override {
    return put_link(link, events);
  }

  StoreResult<std::optional<ShareLinkRecord>> get_share_link(std::string_view organisation_id,
                                                              std::string_view workspace_id,
                                                              std::string_view link_id) override {
    return on_tables<SharingTables>(
        [&](SharingTables& t) { return t.links.find({organisation_id, workspace_id, link_id}); });
  }

  StoreResult<std::optional<ShareLinkRecord>> find_share_link_by_token(std::string_view token_key) override {
    return on_tables<SharingTables>([&](SharingTables& t) -> std::optional<ShareLinkRecord> {
      const auto* at = t.tokens.find_stored({token_key});
      if (!at) return std::nullopt;
      auto link = t.links.find({(*at)[0], (*at)[1], (*at)[2]});
      // Only the key the link carries now opens it.
      if (!link || link->token_key != token_key) return std::nullopt;
      return link;
    });
  }

  StoreResult<std::vector<ShareLinkRecord>> list_space_share_links(std::string_view organisation_id,
                                                                   std::string_view workspace_id) override {
    return on_tables<SharingTables>(
        [&](SharingTables& t) { return t.links.list<2>({organisation_id, workspace_id}); });
  }

  StoreResult<std::optional<ShareLinkSettings>> get_share_link_settings(std::string_view organisation_id) override {
    return on_tables<SharingTables>([&](SharingTables& t) { return t.settings.find({organisation_id}); });
  }

  StoreResult<void> put_share_link_settings(std::string_view organisation_id, const ShareLinkSettings& settings,
                                            std::span<const OutboxEvent> events) override {
    return mem().write(events, [&](MemoryState& state) -> StoreResult<void> {
      tables(state).settings.put({organisation_id}, settings);
      return {};
    });
  }

  StoreResult<void> put_share_space(const ShareSpaceRecord& space, const std::optional<ShareLinkRecord>& link,
                                    std::span<const OutboxEvent> events) override {
    if (link) {
      if (auto written = put_link(*link, {}); !written) return written;
    }
    return mem().write(events, [&](MemoryState& state) -> StoreResult<void> {
      tables(state).share_spaces.put({space.organisation_id, space.workspace_id}, space);
      return {};
    });
  }

  StoreResult<std::optional<ShareSpaceRecord>> get_share_space(std::string_view organisation_id,
                                                               std::string_view workspace_id) override {
    return on_tables<SharingTables>(
        [&](SharingTables& t) { return t.share_spaces.find({organisation_id, workspace_id}); });
  }

  StoreResult<std::vector<ShareSpaceRecord>> list_share_spaces(std::string_view organisation_id) override {
    return on_tables<SharingTables>([&](SharingTables& t) { return t.share_spaces.list<1>({organisation_id}); });
  }

 private:
  static SharingTables& tables(MemoryState& state) { return state.tables<SharingTables>(); }

  StoreResult<void> put_link(const ShareLinkRecord& link, std::span<const OutboxEvent> events) {
    return mem().write(events, [&](MemoryState& state) -> StoreResult<void> {
      write_link(tables(state), link);
      return {};
    });
  }
};

}  // namespace

std::shared_ptr<SharingStore> make_sharing_store(std::shared_ptr<MemoryStore> store) {
  return std::make_shared<MemorySharingStore>(std::move(store));
}

}  // namespace rux::store::memory
