// A WorkspaceStore that hands every operation to another one; a test overrides the one
// operation it wants to interfere with. Tests only.
#pragma once

#include <memory>

#include "core/store/workspace_store.hpp"

namespace rux::store::testing {

class ForwardingWorkspaceStore : public WorkspaceStore {
 public:
  explicit ForwardingWorkspaceStore(std::shared_ptr<WorkspaceStore> inner) : inner_(std::move(inner)) {}

  StoreResult<void> create_workspace(const WorkspaceRecord& r, std::span<const WorkspaceMemberRecord> m,
                                     std::span<const OutboxEvent> e) override {
    return inner_->create_workspace(r, m, e);
  }
  StoreResult<void> create_workspace_within(const WorkspaceRecord& r, std::span<const WorkspaceMemberRecord> m,
                                            std::span<const OutboxEvent> e, std::size_t max) override {
    return inner_->create_workspace_within(r, m, e, max);
  }
  StoreResult<std::optional<WorkspaceRecord>> get_workspace(std::string_view o, std::string_view id) override {
    return inner_->get_workspace(o, id);
  }
  StoreResult<std::vector<WorkspaceRecord>> list_workspaces(std::string_view o) override {
    return inner_->list_workspaces(o);
  }
  StoreResult<void> update_workspace(const WorkspaceRecord& r, std::optional<std::string_view> previous,
                                     std::span<const OutboxEvent> e) override {
    return inner_->update_workspace(r, previous, e);
  }
  StoreResult<std::string> claim_default_workspace(std::string_view o, std::string_view id) override {
    return inner_->claim_default_workspace(o, id);
  }
  StoreResult<bool> mark_workspace_deleted(const WorkspaceRecord& r, std::int64_t rev,
                                           std::span<const OutboxEvent> e) override {
    return inner_->mark_workspace_deleted(r, rev, e);
  }
  StoreResult<std::vector<WorkspaceDeletionItem>> list_workspace_deletions() override {
    return inner_->list_workspace_deletions();
  }
  StoreResult<bool> restore_workspace(const WorkspaceRecord& r, std::optional<Timestamp> p,
                                      std::span<const OutboxEvent> e) override {
    return inner_->restore_workspace(r, p, e);
  }
  StoreResult<bool> purge_workspace(const WorkspaceRecord& r, std::span<const OutboxEvent> e) override {
    return inner_->purge_workspace(r, e);
  }
  StoreResult<std::optional<WorkspaceMemberRecord>> get_member(std::string_view o, std::string_view w,
                                                               std::string_view u) override {
    return inner_->get_member(o, w, u);
  }
  StoreResult<Page<WorkspaceMemberRecord>> list_members(std::string_view o, std::string_view w,
                                                        const PageRequest& p) override {
    return inner_->list_members(o, w, p);
  }
  StoreResult<std::uint32_t> count_members(std::string_view o, std::string_view w) override {
    return inner_->count_members(o, w);
  }
  StoreResult<std::uint32_t> count_user_members(std::string_view o, std::string_view w) override {
    return inner_->count_user_members(o, w);
  }
  StoreResult<std::vector<WorkspaceMemberRecord>> list_user_memberships(std::string_view o,
                                                                        std::string_view u) override {
    return inner_->list_user_memberships(o, u);
  }
  StoreResult<void> put_members(std::span<const WorkspaceMemberRecord> m, std::span<const OutboxEvent> e,
                                std::span<const AuditRecord> a) override {
    return inner_->put_members(m, e, a);
  }
  StoreResult<void> remove_member(std::string_view o, std::string_view w, std::string_view u,
                                  std::span<const OutboxEvent> e) override {
    return inner_->remove_member(o, w, u, e);
  }

 protected:
  WorkspaceStore& inner() { return *inner_; }

 private:
  std::shared_ptr<WorkspaceStore> inner_;
};

}  // namespace rux::store::testing
