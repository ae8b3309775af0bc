// Spaces and members in memory: the tables of workspace_tables.hpp, the organisation
// records of the people tables (the default space) and the audit table (member writes).
//
// Each guarded write reads the stored space, asks the rules of workspace_rules.hpp and
// writes their answer in one critical section of the store's lock. A step whose guard
// fails changes and commits nothing. The deleted spaces are found from the records
// themselves, so no second table can drift from them.
#include <utility>

#include "core/store/memory/audit_tables.hpp"
#include "core/store/memory/memory_stores.hpp"
#include "core/store/memory/people_tables.hpp"
#include "core/store/memory/workspace_tables.hpp"
#include "core/store/workspace_rules.hpp"
#include "core/store/workspace_store.hpp"

namespace rux::store::memory {

namespace {

std::optional<WorkspaceRecord> stored_space(const WorkspaceTables& t, const WorkspaceRecord& record) {
  auto it = t.workspaces.find({record.organisation_id, record.id});
  if (it == t.workspaces.end()) return std::nullopt;
  return it->second;
}

void release_claim(WorkspaceTables& t, const WorkspaceRecord& record, std::string_view key) {
  if (const std::string* holder = t.workspace_names.find_stored({record.organisation_id, key});
      holder && *holder == record.id)
    t.workspace_names.erase({record.organisation_id, key});
}

// Claims `move.claim` for the space, then releases the key its stored name held while
// this space holds it. A key held by another space is the conflict, found before
// anything changes.
StoreResult<void> move_name_claim(WorkspaceTables& t, const WorkspaceRecord& record, const NameClaimMove& move) {
  if (const std::string* holder = t.workspace_names.find_stored({record.organisation_id, move.claim});
      holder && *holder != record.id)
    return std::unexpected(StoreError::conflict("space name"));
  t.workspace_names.put({record.organisation_id, move.claim}, record.id);
  if (move.release) release_claim(t, record, *move.release);
  return {};
}

void put_space(WorkspaceTables& t, const WorkspaceRecord& record) {
  t.workspaces.insert_or_assign({record.organisation_id, record.id}, record);
}

void put_member(WorkspaceTables& t, const WorkspaceMemberRecord& m) {
  t.workspace_members.insert_or_assign({m.organisation_id, m.workspace_id, m.user_id}, m);
}

bool finish_step(WorkspaceTables& t, const GuardedStep& step) {
  if (step.write) put_space(t, *step.write);
  return step.applied;
}

class MemoryWorkspaceStore final : public MemoryBacked<WorkspaceStore> {
 public:
  using MemoryBacked::MemoryBacked;

  StoreResult<void> create_workspace(const WorkspaceRecord& record, std::span<const WorkspaceMemberRecord> members,
                                     std::span<const OutboxEvent> events) override {
    return create(record, members, events, std::nullopt);
  }

  StoreResult<void> create_workspace_within(const WorkspaceRecord& record,
                                            std::span<const WorkspaceMemberRecord> members,
                                            std::span<const OutboxEvent> events, std::size_t max_spaces) override {
    return create(record, members, events, max_spaces);
  }

  StoreResult<std::optional<WorkspaceRecord>> get_workspace(std::string_view organisation_id,
                                                            std::string_view id) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::optional<WorkspaceRecord>> {
      const WorkspaceTables& t = spaces(state);
      auto it = t.workspaces.find({std::string(organisation_id), std::string(id)});
      if (it == t.workspaces.end()) return std::nullopt;
      return it->second;
    });
  }

  StoreResult<std::vector<WorkspaceRecord>> list_workspaces(std::string_view organisation_id) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::vector<WorkspaceRecord>> {
      return organisation_workspaces(spaces(state).workspaces, organisation_id);
    });
  }

  StoreResult<void> update_workspace(const WorkspaceRecord& record, std::optional<std::string_view>,
                                     std::span<const OutboxEvent> events) override {
    return mem().write(events, [&](MemoryState& state) -> StoreResult<void> {
      WorkspaceTables& t = spaces(state);
      const std::optional<WorkspaceRecord> stored = stored_space(t, record);
      if (workspace_update_is_stale(record, stored)) return std::unexpected(StoreError::conflict("space changed"));
      if (auto claimed = move_name_claim(t, record, name_claim_move(record, stored)); !claimed) return claimed;
      put_space(t, record_for_update(record, stored));
      return {};
    });
  }

  StoreResult<std::string> claim_default_workspace(std::string_view organisation_id,
                                                   std::string_view workspace_id) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::string> {
      OrganisationRecord* o = state.tables<PeopleTables>().organisations.find_mutable({organisation_id});
      if (o == nullptr) return std::unexpected(StoreError::backend("no organisation"));
      if (!o->default_workspace_id) o->default_workspace_id = std::string(workspace_id);
      return *o->default_workspace_id;
    });
  }

  StoreResult<bool> mark_workspace_deleted(const WorkspaceRecord& record, std::int64_t expected_revision,
                                           std::span<const OutboxEvent> events) override {
    return mem().run([&](MemoryState& state) -> StoreResult<bool> {
      WorkspaceTables& t = spaces(state);
      const GuardedStep step = mark_deleted_step(record, expected_revision, stored_space(t, record));
      if (step.write) MemoryStore::commit_effects(state, events);  // a repeat records nothing
      return finish_step(t, step);
    });
  }

  StoreResult<std::vector<WorkspaceDeletionItem>> list_workspace_deletions() override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::vector<WorkspaceDeletionItem>> {
      std::vector<WorkspaceDeletionItem> items;
      for (const auto& [key, w] : spaces(state).workspaces) {
        if (w.deletion) items.push_back({w.organisation_id, w.id, w.deletion->purge_after});
      }
      return items;
    });
  }

  StoreResult<bool> restore_workspace(const WorkspaceRecord& record, std::optional<Timestamp> expected_purge_after,
                                      std::span<const OutboxEvent> events) override {
    return mem().write(events, [&](MemoryState& state) -> StoreResult<bool> {
      WorkspaceTables& t = spaces(state);
      return finish_step(t, restore_step(record, expected_purge_after, stored_space(t, record)));
    });
  }

  StoreResult<bool> purge_workspace(const WorkspaceRecord& record, std::span<const OutboxEvent> events) override {
    return mem().write(events, [&](MemoryState& state) -> StoreResult<bool> {
      WorkspaceTables& t = spaces(state);
      if (!purge_allowed(record, stored_space(t, record))) return false;
      t.workspaces.erase({record.organisation_id, record.id});
      release_claim(t, record, workspace_name_key(record.name));
      // The members go with the space: left behind, they would grant access to a space
      // of the same id created later.
      t.remove_members_of(record.organisation_id, record.id);
      return true;
    });
  }

  StoreResult<std::optional<WorkspaceMemberRecord>> get_member(std::string_view organisation_id,
                                                               std::string_view workspace_id,
                                                               std::string_view user_id) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::optional<WorkspaceMemberRecord>> {
      const WorkspaceMemberTable& members = spaces(state).workspace_members;
      auto it = members.find({std::string(organisation_id), std::string(workspace_id), std::string(user_id)});
      if (it == members.end()) return std::nullopt;
      return it->second;
    });
  }

  StoreResult<Page<WorkspaceMemberRecord>> list_members(std::string_view organisation_id,
                                                        std::string_view workspace_id,
                                                        const PageRequest& page) override {
    return mem().run([&](MemoryState& state) -> StoreResult<Page<WorkspaceMemberRecord>> {
      std::optional<std::string_view> cursor;
      if (page.cursor) cursor = *page.cursor;
      WorkspaceMemberPage found =
          workspace_member_page(spaces(state).workspace_members, organisation_id, workspace_id, cursor, page.limit);
      return Page<WorkspaceMemberRecord>{std::move(found.members), std::move(found.next_cursor)};
    });
  }

  StoreResult<std::uint32_t> count_members(std::string_view organisation_id, std::string_view workspace_id) override {
    return count(organisation_id, workspace_id, [](const WorkspaceMemberRecord&) { return true; });
  }

  StoreResult<std::uint32_t> count_user_members(std::string_view organisation_id,
                                                std::string_view workspace_id) override {
    return count(organisation_id, workspace_id,
                 [](const WorkspaceMemberRecord& m) { return m.member_type == MemberType::User; });
  }

  StoreResult<std::vector<WorkspaceMemberRecord>> list_user_memberships(std::string_view organisation_id,
                                                                        std::string_view user_id) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::vector<WorkspaceMemberRecord>> {
      return memberships_of_user(spaces(state).workspace_members, organisation_id, user_id);
    });
  }

  StoreResult<void> put_members(std::span<const WorkspaceMemberRecord> members, std::span<const OutboxEvent> events,
                                std::span<const AuditRecord> audit) override {
    return mem().write(events, [&](MemoryState& state) -> StoreResult<void> {
      WorkspaceTables& t = spaces(state);
      for (const WorkspaceMemberRecord& m : members) put_member(t, m);
      AuditTables& audit_tables = state.tables<AuditTables>();
      for (const AuditRecord& entry : audit) audit_tables.append(entry);
      return {};
    });
  }

  StoreResult<void> remove_member(std::string_view organisation_id, std::string_view workspace_id,
                                  std::string_view user_id, std::span<const OutboxEvent> events) override {
    return mem().write(events, [&](MemoryState& state) -> StoreResult<void> {
      spaces(state).workspace_members.erase(
          {std::string(organisation_id), std::string(workspace_id), std::string(user_id)});
      return {};
    });
  }

 private:
  static WorkspaceTables& spaces(MemoryState& state) { return state.tables<WorkspaceTables>(); }

  template <class Counted>
  StoreResult<std::uint32_t> count(std::string_view organisation_id, std::string_view workspace_id, Counted counted) {
    return mem().run([&](MemoryState& state) -> StoreResult<std::uint32_t> {
      const WorkspaceMemberTable& members = spaces(state).workspace_members;
      std::uint32_t n = 0;
      for (auto it = members.lower_bound({std::string(organisation_id), std::string(workspace_id), std::string()});
           it != members.end() && std::get<0>(it->first) == organisation_id &&
           std::get<1>(it->first) == workspace_id;
           ++it)
        if (counted(it->second)) ++n;
      return n;
    });
  }

  // create_workspace, with the organisation's spaces counted first when a limit is given.
  StoreResult<void> create(const WorkspaceRecord& record, std::span<const WorkspaceMemberRecord> members,
                           std::span<const OutboxEvent> events, std::optional<std::size_t> max_spaces) {
    return mem().write(events, [&](MemoryState& state) -> StoreResult<void> {
      WorkspaceTables& t = spaces(state);
      if (max_spaces) {
        std::size_t held = 0;
        for (auto it = t.workspaces.lower_bound({record.organisation_id, std::string()});
             it != t.workspaces.end() && it->first.first == record.organisation_id; ++it)
          ++held;
        if (held >= *max_spaces) return std::unexpected(StoreError::conflict("space limit"));
      }
      if (auto claimed = move_name_claim(t, record, name_claim_move(record, std::nullopt)); !claimed) return claimed;
      put_space(t, record);
      for (const WorkspaceMemberRecord& m : members) put_member(t, m);
      return {};
    });
  }
};

}  // namespace

std::shared_ptr<WorkspaceStore> make_workspace_store(std::shared_ptr<MemoryStore> store) {
  return std::make_shared<MemoryWorkspaceStore>(std::move(store));
}

}  // namespace rux::store::memory
