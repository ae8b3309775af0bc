#include "core/domain/files/entry_move.hpp"

#include <boost/json/object.hpp>
#include <chrono>
#include <vector>

#include "base/record_codec_impl.hpp"
#include "core/app_state.hpp"
#include "core/domain/files/connector_ids.hpp"
#include "core/domain/files/entry_events.hpp"
#include "core/domain/files/entry_loading.hpp"
#include "core/domain/files/entry_names.hpp"
#include "core/domain/files/folder_operations.hpp"
#include "core/domain/files/upload_file.hpp"
#include "core/domain/reach/reachable_space.hpp"
#include "core/domain/spaces/space_rules.hpp"
#include "core/events/build_event.hpp"
#include "core/events/state_stamper.hpp"
#include "core/identity/principal.hpp"
#include "core/leases/lease.hpp"
#include "core/store/content_store.hpp"
#include "proto/event_messages.hpp"

RUX_RECORD_CODEC(rux::UpdateEntry)

namespace rux {
namespace {

constexpr std::size_t kWalkPage = 200;

// Entries of the space's own tree never move into a mounted drive.
Result<void> drive_target_check(const AppState& state, std::string_view organisation_id, std::string_view workspace_id,
                                const UpdateEntry& update) {
  if (!update.parent_id) return {};
  auto drive = resolve_connector_location(state, organisation_id, workspace_id, *update.parent_id);
  if (!drive) return std::unexpected(AppError::not_found("folder"));
  if (*drive) {
    const std::string operation = "moving Rux entries into a connected drive";
    boost::json::object details;
    details["source"] = "connector";
    details["operation"] = operation;
    return std::unexpected(
        AppError::make(422, "unsupported_by_source", "connector doesn't support " + operation + " here")
            .with_details(std::move(details)));
  }
  return {};
}

// The checks every update makes before it looks at the entry: the right to
// write the space first, so an outsider learns nothing of which ids are drive
// ids.
Result<WorkspaceAccess> writable_space(const AppState& state, const Principal& caller, std::string_view organisation_id,
                                       std::string_view workspace_id, std::string_view entry_id,
                                       const UpdateEntry& update) {
  auto access = resolve_reachable_space(state, caller, organisation_id, workspace_id, WorkspaceAction::EditContent,
                                        /*drop_box_operation=*/true);
  if (!access) return access;
  // A drive item is renamed at its provider; this build mounts no drive.
  if (entry_id.size() > 3 && entry_id.starts_with("ext.")) return std::unexpected(AppError::not_found("file"));
  if (auto target = drive_target_check(state, organisation_id, workspace_id, update); !target)
    return std::unexpected(std::move(target.error()));
  auto allowed = reach_permission_check(state, *access, entry_id);
  if (!allowed) return std::unexpected(std::move(allowed.error()));
  if (!*allowed) return std::unexpected(drop_box_forbidden_error());
  return access;
}

struct Placement {
  std::string name;
  std::string parent_id;
  FolderChain parent_chain;
};

Result<Placement> new_placement(const AppState& state, std::string_view organisation_id, std::string_view workspace_id,
                                const UpdateEntry& update, std::string_view current_name,
                                std::string_view current_parent) {
  Placement p;
  if (update.name) {
    auto name = validate_entry_name(*update.name);
    if (!name) return std::unexpected(std::move(name.error()));
    p.name = std::move(*name);
  } else {
    p.name = std::string(current_name);
  }
  p.parent_id = update.parent_id.value_or(std::string(current_parent));
  auto chain = load_folder_entry(state, organisation_id, workspace_id, p.parent_id);
  if (!chain) return std::unexpected(std::move(chain.error()));
  p.parent_chain = std::move(*chain);
  return p;
}

// The claim to take, when the key or the folder changes: none when only letter
// case or nothing changes within the same folder.
bool needs_new_claim(std::string_view old_name, std::string_view old_parent, const Placement& to) {
  return to.parent_id != old_parent || entry_name_key(to.name) != entry_name_key(old_name);
}

void connection_event(std::vector<OutboxEvent>& events, const events::EventStamper& stamper, const Principal& caller,
                      const WorkspaceAccess& access, std::string_view organisation_id, std::string_view workspace_id,
                      std::string_view entry_id, std::string_view kind, bool moved) {
  if (auto via = connection_write_event(stamper, caller.user_id(), access, organisation_id, workspace_id, entry_id,
                                        kind, moved ? "moved" : "renamed"))
    events.push_back(std::move(*via));
}

// How often a rename or move starts again after another writer changed the entry
// under it.
constexpr int kMoveAttempts = 3;

// Applies the change set while the entry still has the revision it was read at: false
// when it did not. The new claim is given back when the set fails or comes back stale,
// and the old one is released inside it.
Result<bool> apply_move(const AppState& state, std::vector<store::ContentChange> changes,
                        const std::vector<OutboxEvent>& events, const std::optional<store::NameClaim>& new_claim,
                        const store::NameClaim& old_claim, std::uint64_t read) {
  changes.push_back(store::change::ExpectRevision{old_claim.organisation_id, old_claim.workspace_id,
                                                  old_claim.entry_id, old_claim.kind, read});
  if (new_claim) changes.push_back(store::change::ReleaseName{old_claim});
  auto applied = state.stores.content->apply_content_changes(changes, events);
  if (applied && *applied == store::ContentApplyOutcome::Applied) return true;
  if (new_claim) give_back_entry_claim(state, *new_claim);
  if (!applied) return std::unexpected(store::store_error_to_app_error(std::move(applied.error())));
  return false;
}

// Runs one try of a rename or move again while other writers keep changing the entry
// between its read and its write; after the last try, what a stale If-Match gets.
template <class View, class Once>
Result<View> with_attempts(const AppState& state, const WorkspaceAccess& access, std::string_view entry_id,
                           EntryKind kind, Once once) {
  for (int attempt = 1;; ++attempt) {
    auto done = once();
    if (!done) return std::unexpected(std::move(done.error()));
    if (*done) return std::move(**done);
    if (attempt >= kMoveAttempts)
      return std::unexpected(stale_entry_error(state, access, access.record.organisation_id, access.record.id,
                                               entry_id, kind));
  }
}

// The number of folder levels below `folder_id`, counted up to `budget`. The
// walk reads folders only: a listing gives folders first, so a folder's reading
// stops at its first file.
Result<std::size_t> levels_below(const AppState& state, std::string_view organisation_id, std::string_view workspace_id,
                                 std::string_view folder_id, std::size_t budget) {
  std::vector<std::string> level{std::string(folder_id)};
  std::size_t count = 0;
  while (count < budget) {
    std::vector<std::string> next;
    for (const std::string& id : level) {
      std::optional<store::ListingCursor> after;
      for (;;) {
        auto rows = state.stores.content->list_children(organisation_id, workspace_id, id, after, kWalkPage);
        if (!rows) return std::unexpected(store::store_error_to_app_error(std::move(rows.error())));
        bool reached_files = false;
        for (const EntryRow& row : *rows) {
          if (row.kind != EntryKind::Folder) {
            reached_files = true;
            break;
          }
          next.push_back(row.id);
        }
        if (reached_files || rows->size() < kWalkPage) break;
        const EntryRow& last = rows->back();
        after = store::ListingCursor{last.kind, last.name_key, last.id};
      }
    }
    if (next.empty()) break;
    ++count;
    level = std::move(next);
  }
  return count;
}

// One try: none when another writer changed the folder between its read and the write.
Result<std::optional<FolderEntryView>> update_space_folder_once(const AppState& state, const Principal& caller,
                                                                const WorkspaceAccess& access,
                                                                std::string_view organisation_id,
                                                                std::string_view workspace_id,
                                                                std::string_view folder_id, const UpdateEntry& update,
                                                                std::optional<std::string_view> if_match) {
  auto chain = load_folder_entry(state, organisation_id, workspace_id, folder_id);
  if (!chain) return std::unexpected(std::move(chain.error()));
  if (chain->empty()) return std::unexpected(AppError::not_found("folder"));
  const FolderRecord current = chain->back();
  if (!if_match_matches(if_match, static_cast<std::int64_t>(current.revision)))
    return std::unexpected(
        precondition_failed_error(folder_entry_to_plain_json(rux_folder_view(*chain, access.record.name, access))));
  auto to = new_placement(state, organisation_id, workspace_id, update, current.name, current.parent_id);
  if (!to) return std::unexpected(std::move(to.error()));

  const bool moved = to->parent_id != current.parent_id;
  if (moved) {
    for (const FolderRecord& f : to->parent_chain)
      if (f.id == current.id)
        return std::unexpected(
            AppError::make(409, "move_into_descendant", "a folder can't move into itself or one of its subfolders"));
    const std::size_t depth = to->parent_chain.size();
    const std::size_t budget = depth > kMaxNestedFolders ? 0 : kMaxNestedFolders - depth;
    auto below = levels_below(state, organisation_id, workspace_id, current.id, budget);
    if (!below) return std::unexpected(std::move(below.error()));
    if (depth + *below + 1 > kMaxNestedFolders) return std::unexpected(too_deep_error());
  }
  if (!moved && to->name == current.name) return rux_folder_view(*chain, access.record.name, access);

  FolderRecord changed = current;
  changed.name = to->name;
  changed.parent_id = to->parent_id;
  changed.revision += 1;
  changed.updated_at = state.clock->now();

  const EntryRow old_row = folder_listing_row(current);
  const EntryRow new_row = folder_listing_row(changed);
  const store::NameClaim old_claim{current.organisation_id, current.workspace_id, current.parent_id,
                                   old_row.name_key,        current.id,           EntryKind::Folder};
  std::optional<store::NameClaim> new_claim;
  if (needs_new_claim(current.name, current.parent_id, *to)) {
    auto claim =
        claim_entry_name(state, organisation_id, workspace_id, to->parent_id, to->name, current.id, EntryKind::Folder);
    if (!claim) return std::unexpected(std::move(claim.error()));
    new_claim = std::move(*claim);
  }

  const auto stamper = event_stamper(state);
  std::vector<OutboxEvent> events;
  if (to->name != current.name)
    events.push_back(
        events::build_event(stamper, caller.user_id(), organisation_id, workspace_id,
                            events::Payload::folder_renamed(events::FolderRenamed{
                                .folder_id = current.id, .from_name = current.name, .to_name = to->name})));
  if (moved)
    events.push_back(events::build_event(
        stamper, caller.user_id(), organisation_id, workspace_id,
        events::Payload::folder_moved(events::FolderMoved{
            .folder_id = current.id, .from_parent_id = current.parent_id, .to_parent_id = to->parent_id})));
  connection_event(events, stamper, caller, access, organisation_id, workspace_id, current.id, "folder", moved);

  if (auto applied = apply_move(state,
                                {store::change::DeleteListing{old_row}, store::change::PutFolder{changed},
                                 store::change::PutListing{new_row}},
                                events, new_claim, old_claim, current.revision);
      !applied || !*applied)
    return applied ? Result<std::optional<FolderEntryView>>() : std::unexpected(std::move(applied.error()));
  FolderChain new_chain = std::move(to->parent_chain);
  new_chain.push_back(std::move(changed));
  return rux_folder_view(new_chain, access.record.name, access);
}

Result<FolderEntryView> update_space_folder(const AppState& state, const Principal& caller,
                                            const WorkspaceAccess& access, std::string_view organisation_id,
                                            std::string_view workspace_id, std::string_view folder_id,
                                            const UpdateEntry& update, std::optional<std::string_view> if_match) {
  return with_attempts<FolderEntryView>(state, access, folder_id, EntryKind::Folder, [&] {
    return update_space_folder_once(state, caller, access, organisation_id, workspace_id, folder_id, update,
                                    if_match);
  });
}

// One try: none when another writer changed the file between its read and the write.
Result<std::optional<FileEntryView>> update_file_once(const AppState& state, const Principal& caller,
                                                      const WorkspaceAccess& access, std::string_view organisation_id,
                                                      std::string_view workspace_id, std::string_view file_id,
                                                      const UpdateEntry& update,
                                                      std::optional<std::string_view> if_match) {
  auto loaded = load_file_entry(state, organisation_id, workspace_id, file_id);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  const FileRecord& current = loaded->first;
  if (!if_match_matches(if_match, static_cast<std::int64_t>(current.revision)))
    return std::unexpected(precondition_failed_error(
        file_entry_to_plain_json(rux_file_view(current, loaded->second, access.record.name, access))));
  auto to = new_placement(state, organisation_id, workspace_id, update, current.name, current.parent_id);
  if (!to) return std::unexpected(std::move(to.error()));
  const bool moved = to->parent_id != current.parent_id;
  if (!moved && to->name == current.name) return rux_file_view(current, loaded->second, access.record.name, access);

  FileRecord changed = current;
  changed.name = to->name;
  changed.parent_id = to->parent_id;
  changed.revision += 1;
  changed.updated_at = state.clock->now();
  changed.updated_by = caller.user_id();

  const EntryRow old_row = file_listing_row(current);
  const store::NameClaim old_claim{current.organisation_id, current.workspace_id, current.parent_id,
                                   old_row.name_key,        current.id,           EntryKind::File};
  std::optional<store::NameClaim> new_claim;
  if (needs_new_claim(current.name, current.parent_id, *to)) {
    auto claim =
        claim_entry_name(state, organisation_id, workspace_id, to->parent_id, to->name, current.id, EntryKind::File);
    if (!claim) return std::unexpected(std::move(claim.error()));
    new_claim = std::move(*claim);
  }

  const auto stamper = event_stamper(state);
  std::vector<OutboxEvent> events;
  if (to->name != current.name)
    events.push_back(events::build_event(stamper, caller.user_id(), organisation_id, workspace_id,
                                         events::Payload::file_renamed(events::FileRenamed{
                                             .file_id = current.id, .from_name = current.name, .to_name = to->name})));
  if (moved)
    events.push_back(events::build_event(
        stamper, caller.user_id(), organisation_id, workspace_id,
        events::Payload::file_moved(events::FileMoved{
            .file_id = current.id, .from_parent_id = current.parent_id, .to_parent_id = to->parent_id})));
  connection_event(events, stamper, caller, access, organisation_id, workspace_id, current.id, "file", moved);

  if (auto applied = apply_move(state,
                                {store::change::DeleteListing{old_row}, store::change::PutFile{changed},
                                 store::change::PutListing{file_listing_row(changed)}},
                                events, new_claim, old_claim, current.revision);
      !applied || !*applied)
    return applied ? Result<std::optional<FileEntryView>>() : std::unexpected(std::move(applied.error()));
  return rux_file_view(changed, to->parent_chain, access.record.name, access);
}

}  // namespace

Result<store::NameClaim> claim_entry_name(const AppState& state, std::string_view organisation_id,
                                          std::string_view workspace_id, std::string_view parent_id,
                                          std::string_view name, std::string_view entry_id, EntryKind kind) {
  store::NameClaim claim{std::string(organisation_id), std::string(workspace_id), std::string(parent_id),
                         entry_name_key(name),         std::string(entry_id),     kind};
  auto holder = state.stores.content->claim_name(claim);
  if (!holder) return std::unexpected(store::store_error_to_app_error(std::move(holder.error())));
  if (*holder) return std::unexpected(name_taken_error((*holder)->entry_id));
  return claim;
}

void give_back_entry_claim(const AppState& state, const store::NameClaim& claim) {
  store::ContentStore& content = *state.stores.content;
  const auto stands_under = [&](const auto& entry) {
    return entry.status == FileStatus::Active && entry.parent_id == claim.parent_id &&
           entry_name_key(entry.name) == claim.name_key;
  };
  bool held = false;
  if (claim.kind == EntryKind::Folder) {
    auto folder = content.get_folder(claim.organisation_id, claim.workspace_id, claim.entry_id);
    held = folder && *folder && stands_under(**folder);
  } else {
    auto file = content.get_file(claim.organisation_id, claim.workspace_id, claim.entry_id);
    held = file && *file && stands_under(**file);
  }
  if (!held) (void)content.release_name(claim);
}

Result<FileEntryView> files_update_file(const AppState& state, const Principal& caller,
                                        std::string_view organisation_id, std::string_view workspace_id,
                                        std::string_view file_id, const UpdateEntry& update,
                                        std::optional<std::string_view> if_match) {
  auto access = writable_space(state, caller, organisation_id, workspace_id, file_id, update);
  if (!access) return std::unexpected(std::move(access.error()));
  return with_attempts<FileEntryView>(state, *access, file_id, EntryKind::File, [&] {
    return update_file_once(state, caller, *access, organisation_id, workspace_id, file_id, update, if_match);
  });
}

Result<FolderEntryView> files_update_folder(const AppState& state, const Principal& caller,
                                            std::string_view organisation_id, std::string_view workspace_id,
                                            std::string_view folder_id, const UpdateEntry& update,
                                            std::optional<std::string_view> if_match) {
  auto access = writable_space(state, caller, organisation_id, workspace_id, folder_id, update);
  if (!access) return std::unexpected(std::move(access.error()));
  // Renames in place change no shape; moves hold the space's folder tree still
  // from their checks to their write.
  if (!update.parent_id)
    return update_space_folder(state, caller, *access, organisation_id, workspace_id, folder_id, update, if_match);
  const leases::LeaseEnv env{state.stores.leases, state.sleeper, leases::SystemKeepAliveTimer::shared(), state.random};
  const leases::LeasePolicy policy{
      .ttl = std::chrono::seconds(30),
      .attempts = 40,
      .gap = std::chrono::milliseconds(50),
      .busy = AppError::make(503, "unavailable", "the service is briefly unavailable, try again shortly")};
  const std::string name = "folder-tree:" + std::string(organisation_id) + ":" + std::string(workspace_id);
  return leases::with_lease<FolderEntryView>(env, name, policy, [&](std::stop_token) {
    return update_space_folder(state, caller, *access, organisation_id, workspace_id, folder_id, update, if_match);
  });
}

}  // namespace rux
