// What a start repairs before any worker runs: what an earlier run, perhaps killed
// half-way, left behind. In this order: expired rows are purged; unfinished jobs are
// closed (assistant turns, which cannot resume) or queued again (everything else);
// name and version claims that outlived what they claimed are dropped; file blobs that
// no file version names are deleted. Nothing else touches the job table or the blob
// folder meanwhile. The first failure ends it; what was done so far stays done, and a
// start that runs it again repeats only work that changes nothing the second time.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.hpp"
#include "core/store/store_error.hpp"
#include "records/job_record.hpp"

namespace rux {
namespace blob {
class BlobStore;
}
namespace jobs {
class JobQueue;
}
namespace store::sqlite {
class SqliteStore;
}
}  // namespace rux

namespace rux::local {

// The two reads of the database the recovery needs beyond the store interfaces.
struct RecoveryReads {
  // Every live job row that is not terminal, in id order (the purge before it has
  // removed the expired ones).
  std::function<store::StoreResult<std::vector<JobRecord>>()> live_jobs;
  // The blob key of every stored file version. Without this read the orphan sweep is
  // skipped: an empty list would make every file blob an orphan.
  std::function<store::StoreResult<std::set<std::string, std::less<>>>()> file_object_keys;
};

// A key of one file version's content: `orgs/<organisation>/files/<a>/<b>`, five
// non-empty segments.
[[nodiscard]] bool is_file_blob_key(std::string_view key);

// Deletes every file blob under `blobs_root` (listed through list_blob_keys, under
// `orgs/`) that `referenced` lacks; other keys are left alone. Answers how many went.
[[nodiscard]] std::expected<std::size_t, std::string> delete_orphan_blobs(
    blob::BlobStore& blobs, const std::filesystem::path& blobs_root,
    const std::set<std::string, std::less<>>& referenced);

struct HousekeepingInputs {
  store::sqlite::SqliteStore* database = nullptr;
  jobs::JobQueue* queue = nullptr;
  blob::BlobStore* blobs = nullptr;
  std::filesystem::path blobs_root;
  RecoveryReads reads;
  Timestamp now;  // the start's time
};

// Blocking. The failure's text is the start's cause.
[[nodiscard]] std::expected<void, std::string> startup_housekeeping(const HousekeepingInputs& in);

}  // namespace rux::local
