// WorkspaceGraphStore in memory. Connections are kept by (organisation, from, to), so a
// prefix walk answers them in key order; the drop-box notes are the ones content change
// sets put into DropBoxTables (content_tables.hpp), read here by their full key.
#include "core/store/workspace_graph_store.hpp"

#include "core/store/memory/content_tables.hpp"
#include "core/store/memory/memory_stores.hpp"

namespace rux::store::memory {

namespace {

struct GraphTables {
  KeyedTable<3, WorkspaceConnection> connections;  // (organisation, from, to)
};

class MemoryWorkspaceGraphStore final : public MemoryBacked<WorkspaceGraphStore> {
 public:
  using MemoryBacked::MemoryBacked;

  StoreResult<std::vector<WorkspaceConnection>> list_connections(std::string_view organisation_id) override {
    return on_tables<GraphTables>([&](GraphTables& t) {
      return t.connections.list(KeyedTable<3, WorkspaceConnection>::Prefix<1>{organisation_id});
    });
  }

  StoreResult<bool> create_connection(const WorkspaceConnection& c, std::span<const OutboxEvent> events) override {
    // The events are committed only when the connection is stored, that is when the
    // answer ("exists") is false: the frame commits on true, so it runs unfolded.
    return mem().run([&](MemoryState& state) -> StoreResult<bool> {
      auto& t = state.tables<GraphTables>();
      const KeyedTable<3, WorkspaceConnection>::KeyView key{c.organisation_id, c.from_workspace_id,
                                                            c.to_workspace_id};
      if (t.connections.contains(key)) return true;
      t.connections.put(key, c);
      MemoryStore::commit_effects(state, events);
      return false;
    });
  }

  StoreResult<std::optional<WorkspaceConnection>> get_connection(std::string_view organisation_id,
                                                                 std::string_view from_workspace_id,
                                                                 std::string_view to_workspace_id) override {
    return on_tables<GraphTables>([&](GraphTables& t) {
      return t.connections.find({organisation_id, from_workspace_id, to_workspace_id});
    });
  }

  StoreResult<bool> update_connection(const WorkspaceConnection& c, std::int64_t expected_revision,
                                      std::span<const OutboxEvent> events) override {
    return compare_and_change(c, expected_revision, events, /*remove=*/false);
  }

  StoreResult<bool> delete_connection(const WorkspaceConnection& c, std::int64_t expected_revision,
                                      std::span<const OutboxEvent> events) override {
    return compare_and_change(c, expected_revision, events, /*remove=*/true);
  }

  StoreResult<std::optional<DropBoxRecord>> get_connection_write(std::string_view workspace_id,
                                                                 std::string_view organisation_id,
                                                                 std::string_view origin_workspace_id,
                                                                 std::string_view entry_id) override {
    return on_tables<DropBoxTables>([&](DropBoxTables& t) {
      return t.records.find({organisation_id, workspace_id, origin_workspace_id, entry_id});
    });
  }

 private:
  // The events are committed only with the change: a stale revision writes nothing.
  StoreResult<bool> compare_and_change(const WorkspaceConnection& c, std::int64_t expected_revision,
                                       std::span<const OutboxEvent> events, bool remove) {
    return mem().run([&](MemoryState& state) -> StoreResult<bool> {
      auto& t = state.tables<GraphTables>();
      const KeyedTable<3, WorkspaceConnection>::KeyView key{c.organisation_id, c.from_workspace_id,
                                                            c.to_workspace_id};
      const auto stored = t.connections.find(key);
      if (!stored || stored->revision != expected_revision) return false;
      if (remove) {
        t.connections.erase(key);
      } else {
        t.connections.put(key, c);
      }
      MemoryStore::commit_effects(state, events);
      return true;
    });
  }
};

}  // namespace

std::shared_ptr<WorkspaceGraphStore> make_workspace_graph_store(std::shared_ptr<MemoryStore> store) {
  return std::make_shared<MemoryWorkspaceGraphStore>(std::move(store));
}

}  // namespace rux::store::memory
