// The names of folders and files: what a new name may be, the key names compare under,
// the names offered when one is taken, and the errors writes answer on a conflict.
//
// A name is 1 to 255 characters after trimming Unicode white space, never "." or "..",
// without "/" or "\" and without control characters; it is stored trimmed, as given.
// Two names clash in a folder exactly when their keys are equal: NFC, then the full
// Unicode lower case (final sigma included) and nothing else, so "Report.PDF" clashes
// with "report.pdf" and a precomposed letter with its combining form, while "Straße" and
// "STRASSE" stay apart. Spaces and channels compare their names under the same key.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/app_error.hpp"

namespace rux {

inline constexpr std::size_t kMaxEntryNameChars = 255;

// The trimmed name, or 422 `invalid_name` (field "name") with the first rule it breaks.
[[nodiscard]] Result<std::string> validate_entry_name(std::string_view name);

[[nodiscard]] std::string entry_name_key(std::string_view name);

// "report (2).pdf", "archive.tar (2).gz", "notes (2)", ".env (2)".
[[nodiscard]] std::string name_with_suffix(std::string_view name, std::string_view suffix);

// The name without ".rux-flow.yaml" or ".rux-workflow.yaml" (ASCII case ignored), or
// none when it ends in neither.
[[nodiscard]] std::optional<std::string> flow_name_stem(std::string_view name);

// The first of "name (2)" to "name (100)" whose key is not taken, or none.
[[nodiscard]] std::optional<std::string> find_free_name(std::string_view name,
                                                        const std::set<std::string, std::less<>>& taken_keys);

// 409 `name_taken`, details {"existing_id"}.
[[nodiscard]] AppError name_taken_error(std::string_view existing_id);
// 409 `drop_box_conflict`, details {"existing_id"}: the holder is something the
// caller's reaching space did not create.
[[nodiscard]] AppError drop_box_conflict_error(std::string_view existing_id);
// 412 `version_conflict`, details {"current_version_id"} (empty when unknown).
[[nodiscard]] AppError version_conflict_error(std::optional<std::string_view> current_version_id);
// 403 `drop_box_forbidden`: the caller's space changes only what it created here.
[[nodiscard]] AppError drop_box_forbidden_error();
// 412 `precondition_failed`, details {"current": the entry's plain view}: an If-Match
// that names an older revision.
[[nodiscard]] AppError precondition_failed_error(std::string_view current_plain_json);
[[nodiscard]] AppError invalid_name_error(std::string_view reason, std::string_view message);

}  // namespace rux
