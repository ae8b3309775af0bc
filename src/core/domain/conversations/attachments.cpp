#include "core/domain/conversations/attachments.hpp"

#include <algorithm>

#include <boost/json/object.hpp>

#include "core/app_state.hpp"
#include "core/store/content_store.hpp"
#include "core/store/store_error.hpp"
#include "records/file_records.hpp"

namespace rux::conversations {
namespace {

// Deeper chains than this are a damaged tree; the path stops there.
constexpr int kMaxFolderDepth = 64;

AppError no_such_file(std::string_view id) {
  return AppError::make(422, "invalid_attachment", "No file " + std::string(id) + " in this workspace");
}

}  // namespace

Result<std::vector<std::string>> distinct_attachment_ids(std::span<const std::string> ids) {
  std::vector<std::string> kept;
  for (const std::string& id : ids) {
    if (std::find(kept.begin(), kept.end(), id) != kept.end()) continue;
    if (kept.size() == kMaxAttachments) {
      boost::json::object details;
      details["max"] = kMaxAttachments;
      return std::unexpected(AppError::validation("attachments", "too_many",
                                                  "attachments must have at most " +
                                                      std::to_string(kMaxAttachments) + " entries")
                                 .with_details(std::move(details)));
    }
    kept.push_back(id);
  }
  return kept;
}

Result<std::vector<TurnAttachment>> resolve_attachments(const AppState& state, std::string_view organisation_id,
                                                        std::string_view workspace_id,
                                                        std::span<const std::string> ids) {
  auto kept = distinct_attachment_ids(ids);
  if (!kept) return std::unexpected(std::move(kept.error()));
  std::vector<TurnAttachment> out;
  auto& content = *state.stores.content;
  for (const std::string& id : *kept) {
    auto file = content.get_file(organisation_id, workspace_id, id);
    if (!file) return std::unexpected(store::store_error_to_app_error(std::move(file.error())));
    if (!*file || (*file)->status != FileStatus::Active || (*file)->trashed_at) return std::unexpected(no_such_file(id));
    if ((*file)->scan_status == ScanStatus::Failed || (*file)->scan_status == ScanStatus::Infected)
      return std::unexpected(
          AppError::make(422, "invalid_attachment", "File " + id + " failed its malware scan"));
    TurnAttachment attached{.file_id = id, .name = (*file)->name, .folders = {}};
    std::string parent = (*file)->parent_id;
    for (int depth = 0; depth < kMaxFolderDepth && !parent.empty() && parent != "root"; ++depth) {
      auto folder = content.get_folder(organisation_id, workspace_id, parent);
      if (!folder) return std::unexpected(store::store_error_to_app_error(std::move(folder.error())));
      if (!*folder) break;
      attached.folders.emplace_back((*folder)->id, (*folder)->name);
      parent = (*folder)->parent_id;
    }
    std::reverse(attached.folders.begin(), attached.folders.end());
    out.push_back(std::move(attached));
  }
  return out;
}

}  // namespace rux::conversations
