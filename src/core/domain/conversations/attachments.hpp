// The files a message attaches: ids of the request body turned into files of the
// conversation's space before the message is stored. Repeated ids count once, in the
// order they first appear; at most 10 distinct files.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "core/domain/conversations/turn_text.hpp"

namespace rux {
struct AppState;
struct Principal;
}  // namespace rux

namespace rux::conversations {

inline constexpr std::size_t kMaxAttachments = 10;

// The ids without repeats; an eleventh distinct id is 422 `validation_failed` "too_many".
[[nodiscard]] Result<std::vector<std::string>> distinct_attachment_ids(std::span<const std::string> ids);

// Blocking. Each file with its folders from the top down. A missing or trashed file is
// 422 `invalid_attachment` "No file <id> in this workspace"; one whose malware scan failed
// or found something, "File <id> failed its malware scan".
[[nodiscard]] Result<std::vector<TurnAttachment>> resolve_attachments(const AppState& state,
                                                                      std::string_view organisation_id,
                                                                      std::string_view workspace_id,
                                                                      std::span<const std::string> ids);

}  // namespace rux::conversations
