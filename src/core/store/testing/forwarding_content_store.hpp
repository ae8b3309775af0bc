// A ContentStore that hands every operation to another one; a test overrides the one
// operation it wants to interfere with. Tests only.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "core/store/content_store.hpp"

namespace rux::store::testing {

class ForwardingContentStore : public ContentStore {
 public:
  explicit ForwardingContentStore(std::shared_ptr<ContentStore> inner) : inner_(std::move(inner)) {}

  StoreResult<std::optional<FolderRecord>> get_folder(std::string_view organisation_id, std::string_view workspace_id,
                                                      std::string_view folder_id) override {
    return inner_->get_folder(organisation_id, workspace_id, folder_id);
  }
  StoreResult<std::vector<std::string>> list_folder_ids(std::string_view organisation_id,
                                                        std::string_view workspace_id) override {
    return inner_->list_folder_ids(organisation_id, workspace_id);
  }
  StoreResult<std::vector<std::string>> list_file_ids(std::string_view organisation_id,
                                                      std::string_view workspace_id) override {
    return inner_->list_file_ids(organisation_id, workspace_id);
  }
  StoreResult<std::optional<FileRecord>> get_file(std::string_view organisation_id, std::string_view workspace_id,
                                                  std::string_view file_id) override {
    return inner_->get_file(organisation_id, workspace_id, file_id);
  }
  StoreResult<std::vector<EntryRow>> list_children(std::string_view organisation_id, std::string_view workspace_id,
                                                   std::string_view parent_id,
                                                   const std::optional<ListingCursor>& after,
                                                   std::size_t limit) override {
    return inner_->list_children(organisation_id, workspace_id, parent_id, after, limit);
  }
  StoreResult<std::vector<NameMatch>> search_entry_names(std::string_view organisation_id,
                                                         std::string_view workspace_id, std::string_view query,
                                                         const std::optional<NameCursor>& after,
                                                         std::size_t limit) override {
    return inner_->search_entry_names(organisation_id, workspace_id, query, after, limit);
  }
  StoreResult<std::vector<SpaceEntry>> list_app_manifests(std::string_view organisation_id,
                                                          const std::optional<SpaceEntryCursor>& after,
                                                          std::size_t limit) override {
    return inner_->list_app_manifests(organisation_id, after, limit);
  }
  StoreResult<std::vector<FileVersionRecord>> list_file_versions(std::string_view organisation_id,
                                                                 std::string_view file_id,
                                                                 std::optional<std::int32_t> below,
                                                                 std::size_t limit) override {
    return inner_->list_file_versions(organisation_id, file_id, below, limit);
  }
  StoreResult<std::optional<FileVersionRecord>> get_file_version(std::string_view organisation_id,
                                                                 std::string_view file_id,
                                                                 std::int32_t version) override {
    return inner_->get_file_version(organisation_id, file_id, version);
  }
  StoreResult<void> put_search_text(std::string_view organisation_id, std::string_view file_id,
                                    std::string_view version_id, std::string_view text) override {
    return inner_->put_search_text(organisation_id, file_id, version_id, text);
  }
  StoreResult<std::optional<std::string>> get_search_text(std::string_view organisation_id, std::string_view file_id,
                                                          std::string_view version_id) override {
    return inner_->get_search_text(organisation_id, file_id, version_id);
  }
  StoreResult<void> delete_search_text(std::string_view organisation_id, std::string_view file_id,
                                       std::optional<std::string_view> version_id) override {
    return inner_->delete_search_text(organisation_id, file_id, version_id);
  }
  StoreResult<std::vector<TrashRecord>> list_trash(std::string_view organisation_id, std::string_view workspace_id,
                                                   const std::optional<TrashCursor>& after,
                                                   std::size_t limit) override {
    return inner_->list_trash(organisation_id, workspace_id, after, limit);
  }
  StoreResult<std::vector<DueTrashEntry>> list_trash_due(CivilDate day) override { return inner_->list_trash_due(day); }
  StoreResult<std::vector<PendingScan>> list_pending_scans() override { return inner_->list_pending_scans(); }
  StoreResult<std::optional<NameHolder>> claim_name(const NameClaim& claim) override {
    return inner_->claim_name(claim);
  }
  StoreResult<void> release_name(const NameClaim& claim) override { return inner_->release_name(claim); }
  StoreResult<bool> claim_version_number(std::string_view organisation_id, std::string_view file_id,
                                         std::int32_t version, std::string_view version_id) override {
    return inner_->claim_version_number(organisation_id, file_id, version, version_id);
  }
  StoreResult<void> release_version_claim(std::string_view organisation_id, std::string_view file_id,
                                          std::int32_t version, std::string_view version_id) override {
    return inner_->release_version_claim(organisation_id, file_id, version, version_id);
  }
  StoreResult<ContentApplyOutcome> apply_content_changes(std::span<const ContentChange> changes,
                                                         std::span<const OutboxEvent> events) override {
    return inner_->apply_content_changes(changes, events);
  }
  StoreResult<void> put_pending_object(const PendingObject& object) override {
    return inner_->put_pending_object(object);
  }
  StoreResult<void> delete_pending_object(std::string_view object_key) override {
    return inner_->delete_pending_object(object_key);
  }
  StoreResult<std::vector<PendingObject>> list_pending_objects_for_day(CivilDate day) override {
    return inner_->list_pending_objects_for_day(day);
  }

 protected:
  ContentStore& inner() { return *inner_; }

 private:
  std::shared_ptr<ContentStore> inner_;
};

// Runs `before_next_apply` once, on the store it wraps, just before the next change set:
// another writer committing between a writer's read and its write.
class InterleavingContentStore final : public ForwardingContentStore {
 public:
  using ForwardingContentStore::ForwardingContentStore;
  std::function<void(ContentStore&)> before_next_apply;

  StoreResult<ContentApplyOutcome> apply_content_changes(std::span<const ContentChange> changes,
                                                         std::span<const OutboxEvent> events) override {
    if (auto hook = std::exchange(before_next_apply, nullptr)) hook(inner());
    return inner().apply_content_changes(changes, events);
  }
};

}  // namespace rux::store::testing
