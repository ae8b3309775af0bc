// Recording the outcome of a version's malware scan.
//
// A version moves once from `scanning` to `clean`, `infected` or `failed`; a second
// verdict for it changes nothing. The version, its pending scan, and (for the file's
// current version) the file record and its listing row are written in one change set
// with the event. The file's part holds only while the file keeps the revision it was
// read at: when another writer (a save, a rename) changed it in between, that writer's
// change stays, and the file is read again and the part made anew. A clean version
// becomes the file's served version when it is newer than the one served. An infected
// version's content is copied under a quarantine key before the write and its old object
// deleted only after the write committed, so a failed write never leaves a version
// naming an object that is gone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/app_error.hpp"

namespace rux {

struct AppState;

struct ScanVerdict {
  enum class Kind { Clean, Infected, Failed };
  Kind kind = Kind::Clean;
  std::string engine;
  std::string detail;  // the signature of `infected`, the detail of `failed`
};

// The engine name of the desktop, where no scanner runs.
inline constexpr std::string_view kLocalScanEngine = "local (not scanned)";

// Blocking: the reads, a blob copy for `infected`, and one change set.
[[nodiscard]] Result<void> apply_scan_verdict(const AppState& state, std::string_view organisation_id,
                                              std::string_view workspace_id, std::string_view file_id,
                                              std::int32_t version, const ScanVerdict& verdict);

}  // namespace rux
