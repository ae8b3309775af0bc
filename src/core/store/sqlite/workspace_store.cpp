// WorkspaceStore over SQLite: `workspaces` (organisation_id, id, body), the name claims
// in `workspace_names` (organisation_id, name_key -> workspace_id), the members in
// `workspace_members` (organisation_id, workspace_id, user_id, body), and the
// organisation row's `default_workspace_id`.
//
// Each guarded write reads the stored space, asks the rules of workspace_rules.hpp and
// writes their answer inside one BEGIN IMMEDIATE transaction, so no other writer comes
// between the check and the write. A step whose guard fails commits nothing and records
// none of its events: the events go through Tx::commit_effects only once a write is made.
#include <algorithm>
#include <utility>

#include "core/store/sqlite/audit_rows.hpp"
#include "core/store/sqlite/people_rows.hpp"
#include "core/store/sqlite/sqlite_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"
#include "core/store/workspace_rules.hpp"
#include "core/store/workspace_store.hpp"

namespace rux::store::sqlite {

namespace {

constexpr Query<WorkspaceRecord, 2> kWorkspaceById{
    "a space", "SELECT body FROM workspaces WHERE organisation_id = ?1 AND id = ?2"};
constexpr Query<WorkspaceRecord, 1> kWorkspacesOf{
    "a space", "SELECT body FROM workspaces WHERE organisation_id = ?1 ORDER BY id"};
// Every space that carries a deletion. The filter runs in SQL; the order is fixed so that
// the sweep meets spaces the same way on every back end.
constexpr Query<WorkspaceRecord, 0> kDeletedWorkspaces{
    "a space",
    "SELECT body FROM workspaces WHERE json_type(body, '$.deletion') = 'object' ORDER BY organisation_id, id"};
constexpr Query<std::int64_t, 1> kWorkspaceCount{"SELECT COUNT(*) FROM workspaces WHERE organisation_id = ?1"};
constexpr Sql<3> kPutWorkspace{"INSERT OR REPLACE INTO workspaces (organisation_id, id, body) VALUES (?1, ?2, ?3)"};
constexpr Sql<2> kDeleteWorkspace{"DELETE FROM workspaces WHERE organisation_id = ?1 AND id = ?2"};

constexpr Query<std::string, 2> kNameClaim{
    "SELECT workspace_id FROM workspace_names WHERE organisation_id = ?1 AND name_key = ?2"};
constexpr Sql<3> kPutNameClaim{
    "INSERT OR REPLACE INTO workspace_names (organisation_id, name_key, workspace_id) VALUES (?1, ?2, ?3)"};
// Removes a claim only while the given space holds it.
constexpr Sql<3> kReleaseNameClaim{
    "DELETE FROM workspace_names WHERE organisation_id = ?1 AND name_key = ?2 AND workspace_id = ?3"};

constexpr Query<WorkspaceMemberRecord, 3> kMember{
    "a space member",
    "SELECT body FROM workspace_members WHERE organisation_id = ?1 AND workspace_id = ?2 AND user_id = ?3"};
constexpr Query<WorkspaceMemberRecord, 4> kMembersAfter{
    "a space member",
    "SELECT body FROM workspace_members WHERE organisation_id = ?1 AND workspace_id = ?2 "
    "AND (?3 IS NULL OR user_id > ?3) ORDER BY user_id LIMIT ?4"};
constexpr Query<std::int64_t, 2> kMemberCount{
    "SELECT COUNT(*) FROM workspace_members WHERE organisation_id = ?1 AND workspace_id = ?2"};
// A body without `member_type` (or with null) is a person's.
constexpr Query<std::int64_t, 2> kUserMemberCount{
    "SELECT COUNT(*) FROM workspace_members WHERE organisation_id = ?1 AND workspace_id = ?2 "
    "AND COALESCE(json_extract(body, '$.member_type'), 'user') = 'user'"};
constexpr Query<WorkspaceMemberRecord, 2> kMembershipsOf{
    "a space member",
    "SELECT body FROM workspace_members WHERE organisation_id = ?1 AND user_id = ?2 ORDER BY workspace_id"};
constexpr Sql<4> kPutMember{
    "INSERT OR REPLACE INTO workspace_members (organisation_id, workspace_id, user_id, body) VALUES (?1, ?2, ?3, ?4)"};
constexpr Sql<3> kDeleteMember{
    "DELETE FROM workspace_members WHERE organisation_id = ?1 AND workspace_id = ?2 AND user_id = ?3"};
constexpr Sql<2> kDeleteMembersOf{"DELETE FROM workspace_members WHERE organisation_id = ?1 AND workspace_id = ?2"};

StoreResult<std::optional<WorkspaceRecord>> load_workspace_row(Read& r, const WorkspaceRecord& record) {
  return r.one(kWorkspaceById, record.organisation_id, record.id);
}

StoreResult<void> write_workspace_row(Tx& tx, const WorkspaceRecord& record) {
  return without_count(tx.run(kPutWorkspace, record.organisation_id, record.id, write_record(record)));
}

StoreResult<void> write_member_row(Tx& tx, const WorkspaceMemberRecord& member) {
  return without_count(
      tx.run(kPutMember, member.organisation_id, member.workspace_id, member.user_id, write_record(member)));
}

// Claims `move.claim` for the space, then releases the key its stored name held. A key
// held by another space is the conflict, found before anything is written.
StoreResult<void> move_name_claim(Tx& tx, const WorkspaceRecord& record, const NameClaimMove& move) {
  auto holder = tx.one(kNameClaim, record.organisation_id, move.claim);
  if (!holder) return std::unexpected(std::move(holder.error()));
  if (*holder && **holder != record.id) return std::unexpected(StoreError::conflict("space name"));
  if (auto claimed = tx.run(kPutNameClaim, record.organisation_id, move.claim, record.id); !claimed)
    return std::unexpected(std::move(claimed.error()));
  if (move.release) return without_count(tx.run(kReleaseNameClaim, record.organisation_id, *move.release, record.id));
  return {};
}

// Writes the step's record with its events, or nothing when the guard failed.
StoreResult<bool> finish_step(Tx& tx, const GuardedStep& step, std::span<const OutboxEvent> events) {
  if (!step.write) return step.applied;
  if (auto written = write_workspace_row(tx, *step.write); !written) return std::unexpected(std::move(written.error()));
  if (auto recorded = tx.commit_effects(events); !recorded) return std::unexpected(std::move(recorded.error()));
  return step.applied;
}

StoreResult<std::uint32_t> as_count(StoreResult<std::optional<std::int64_t>> count) {
  if (!count) return std::unexpected(std::move(count.error()));
  const std::int64_t n = count->value_or(0);
  if (n < 0 || n > std::int64_t{UINT32_MAX}) return std::unexpected(StoreError::backend("member count out of range"));
  return static_cast<std::uint32_t>(n);
}

class SqliteWorkspaceStore final : public SqliteBacked<WorkspaceStore> {
 public:
  using SqliteBacked::SqliteBacked;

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
    return db().read([&](Read& r) { return r.one(kWorkspaceById, organisation_id, id); });
  }

  StoreResult<std::vector<WorkspaceRecord>> list_workspaces(std::string_view organisation_id) override {
    return db().read([&](Read& r) { return r.all(kWorkspacesOf, organisation_id); });
  }

  StoreResult<void> update_workspace(const WorkspaceRecord& record, std::optional<std::string_view>,
                                     std::span<const OutboxEvent> events) override {
    return db().write(events, [&](Tx& tx) -> StoreResult<void> {
      auto stored = load_workspace_row(tx, record);
      if (!stored) return std::unexpected(std::move(stored.error()));
      if (workspace_update_is_stale(record, *stored)) return std::unexpected(StoreError::conflict("space changed"));
      if (auto claimed = move_name_claim(tx, record, name_claim_move(record, *stored)); !claimed) return claimed;
      return write_workspace_row(tx, record_for_update(record, *stored));
    });
  }

  StoreResult<std::string> claim_default_workspace(std::string_view organisation_id,
                                                   std::string_view workspace_id) override {
    return db().write([&](Tx& tx) -> StoreResult<std::string> {
      auto organisation = tx.one(kOrganisationById, organisation_id);
      if (!organisation) return std::unexpected(std::move(organisation.error()));
      if (!*organisation) return std::unexpected(StoreError::backend("no organisation"));
      OrganisationRecord& o = **organisation;
      if (o.default_workspace_id) return *o.default_workspace_id;
      o.default_workspace_id = std::string(workspace_id);
      if (auto written = write_organisation_row(tx, o); !written) return std::unexpected(std::move(written.error()));
      return std::string(workspace_id);
    });
  }

  StoreResult<bool> mark_workspace_deleted(const WorkspaceRecord& record, std::int64_t expected_revision,
                                           std::span<const OutboxEvent> events) override {
    return db().write([&](Tx& tx) -> StoreResult<bool> {
      auto stored = load_workspace_row(tx, record);
      if (!stored) return std::unexpected(std::move(stored.error()));
      return finish_step(tx, mark_deleted_step(record, expected_revision, *stored), events);
    });
  }

  StoreResult<std::vector<WorkspaceDeletionItem>> list_workspace_deletions() override {
    auto deleted = db().read([&](Read& r) { return r.all(kDeletedWorkspaces); });
    if (!deleted) return std::unexpected(std::move(deleted.error()));
    std::vector<WorkspaceDeletionItem> items;
    for (WorkspaceRecord& w : *deleted) {
      if (!w.deletion) continue;  // a `deletion` JSON the record reads as none
      items.push_back({std::move(w.organisation_id), std::move(w.id), w.deletion->purge_after});
    }
    return items;
  }

  StoreResult<bool> restore_workspace(const WorkspaceRecord& record, std::optional<Timestamp> expected_purge_after,
                                      std::span<const OutboxEvent> events) override {
    return db().write([&](Tx& tx) -> StoreResult<bool> {
      auto stored = load_workspace_row(tx, record);
      if (!stored) return std::unexpected(std::move(stored.error()));
      return finish_step(tx, restore_step(record, expected_purge_after, *stored), events);
    });
  }

  StoreResult<bool> purge_workspace(const WorkspaceRecord& record, std::span<const OutboxEvent> events) override {
    return db().write([&](Tx& tx) -> StoreResult<bool> {
      auto stored = load_workspace_row(tx, record);
      if (!stored) return std::unexpected(std::move(stored.error()));
      if (!purge_allowed(record, *stored)) return false;
      // The members go with the space: left behind, they would grant access to a
      // space of the same id created later.
      const std::string key = workspace_name_key(record.name);
      if (auto ran = tx.run(kDeleteWorkspace, record.organisation_id, record.id); !ran)
        return std::unexpected(std::move(ran.error()));
      if (auto ran = tx.run(kReleaseNameClaim, record.organisation_id, key, record.id); !ran)
        return std::unexpected(std::move(ran.error()));
      if (auto ran = tx.run(kDeleteMembersOf, record.organisation_id, record.id); !ran)
        return std::unexpected(std::move(ran.error()));
      if (auto recorded = tx.commit_effects(events); !recorded) return std::unexpected(std::move(recorded.error()));
      return true;
    });
  }

  StoreResult<std::optional<WorkspaceMemberRecord>> get_member(std::string_view organisation_id,
                                                               std::string_view workspace_id,
                                                               std::string_view user_id) override {
    return db().read([&](Read& r) { return r.one(kMember, organisation_id, workspace_id, user_id); });
  }

  StoreResult<Page<WorkspaceMemberRecord>> list_members(std::string_view organisation_id,
                                                        std::string_view workspace_id,
                                                        const PageRequest& page) override {
    return page_of(db().read([&](Read& r) {
      return r.all(kMembersAfter, organisation_id, workspace_id, page.cursor, page_rows(page));
    }),
                   page, [](const WorkspaceMemberRecord& m) { return m.user_id; });
  }

  StoreResult<std::uint32_t> count_members(std::string_view organisation_id, std::string_view workspace_id) override {
    return as_count(db().read([&](Read& r) { return r.one(kMemberCount, organisation_id, workspace_id); }));
  }

  StoreResult<std::uint32_t> count_user_members(std::string_view organisation_id,
                                                std::string_view workspace_id) override {
    return as_count(db().read([&](Read& r) { return r.one(kUserMemberCount, organisation_id, workspace_id); }));
  }

  StoreResult<std::vector<WorkspaceMemberRecord>> list_user_memberships(std::string_view organisation_id,
                                                                        std::string_view user_id) override {
    return db().read([&](Read& r) { return r.all(kMembershipsOf, organisation_id, user_id); });
  }

  StoreResult<void> put_members(std::span<const WorkspaceMemberRecord> members, std::span<const OutboxEvent> events,
                                std::span<const AuditRecord> audit) override {
    return db().write(events, [&](Tx& tx) -> StoreResult<void> {
      for (const WorkspaceMemberRecord& member : members) {
        if (auto written = write_member_row(tx, member); !written) return written;
      }
      for (const AuditRecord& entry : audit) {
        if (auto written = write_audit_row(tx, entry); !written) return written;
      }
      return {};
    });
  }

  StoreResult<void> remove_member(std::string_view organisation_id, std::string_view workspace_id,
                                  std::string_view user_id, std::span<const OutboxEvent> events) override {
    return db().write(events, [&](Tx& tx) {
      return without_count(tx.run(kDeleteMember, organisation_id, workspace_id, user_id));
    });
  }

 private:
  // create_workspace, with the organisation's spaces counted first when a limit is given.
  StoreResult<void> create(const WorkspaceRecord& record, std::span<const WorkspaceMemberRecord> members,
                           std::span<const OutboxEvent> events, std::optional<std::size_t> max_spaces) {
    return db().write(events, [&](Tx& tx) -> StoreResult<void> {
      if (max_spaces) {
        auto held = tx.one(kWorkspaceCount, record.organisation_id);
        if (!held) return std::unexpected(std::move(held.error()));
        if (static_cast<std::size_t>(std::max<std::int64_t>(held->value_or(0), 0)) >= *max_spaces)
          return std::unexpected(StoreError::conflict("space limit"));
      }
      if (auto claimed = move_name_claim(tx, record, name_claim_move(record, std::nullopt)); !claimed) return claimed;
      if (auto written = write_workspace_row(tx, record); !written) return written;
      for (const WorkspaceMemberRecord& member : members) {
        if (auto written = write_member_row(tx, member); !written) return written;
      }
      return {};
    });
  }
};

}  // namespace

std::shared_ptr<WorkspaceStore> make_workspace_store(std::shared_ptr<SqliteStore> store) {
  return std::make_shared<SqliteWorkspaceStore>(std::move(store));
}

}  // namespace rux::store::sqlite
