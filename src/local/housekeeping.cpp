#include "local/housekeeping.hpp"

#include "core/blob/fs_blob_store.hpp"
#include "core/jobs/job_queue.hpp"
#include "core/jobs/job_recovery.hpp"
#include "core/store/sqlite/sqlite_store.hpp"
#include "records/file_records.hpp"

namespace rux::local {

namespace {

constexpr std::string_view kOrgsPrefix = "orgs/";

}  // namespace

bool is_file_blob_key(std::string_view key) {
  // orgs / <organisation> / files / <a> / <b>
  std::string_view segments[5];
  std::size_t count = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = key.find('/', start);
    const std::string_view segment = key.substr(start, slash == std::string_view::npos ? key.npos : slash - start);
    if (segment.empty() || count == 5) return false;
    segments[count++] = segment;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return count == 5 && segments[0] == "orgs" && segments[2] == "files";
}

std::expected<std::size_t, std::string> delete_orphan_blobs(blob::BlobStore& blobs,
                                                            const std::filesystem::path& blobs_root,
                                                            const std::set<std::string, std::less<>>& referenced) {
  auto keys = blob::list_blob_keys(blobs_root, kOrgsPrefix);
  if (!keys) return std::unexpected(std::move(keys.error()));
  std::size_t deleted = 0;
  for (const std::string& key : *keys) {
    if (!is_file_blob_key(key) || referenced.contains(key)) continue;
    if (auto gone = blobs.delete_key(key); !gone) return std::unexpected(gone.error().text());
    ++deleted;
  }
  return deleted;
}

std::expected<void, std::string> startup_housekeeping(const HousekeepingInputs& in) {
  if (auto purged = in.database->purge_expired_rows(in.now.unix_nanos()); !purged) {
    return std::unexpected(purged.error().chain_text());
  }

  auto live = in.reads.live_jobs();
  if (!live) return std::unexpected(live.error().chain_text());
  if (auto recovered = jobs::take_up_unfinished_jobs(*in.queue, *live, in.now); !recovered) {
    return std::unexpected(std::move(recovered.error().message));
  }

  if (auto repaired = in.database->repair_claims([](std::string_view name) { return name_key(name); }); !repaired) {
    return std::unexpected(repaired.error().chain_text());
  }

  if (!in.reads.file_object_keys) return {};
  auto referenced = in.reads.file_object_keys();
  if (!referenced) return std::unexpected(referenced.error().chain_text());
  if (auto swept = delete_orphan_blobs(*in.blobs, in.blobs_root, *referenced); !swept) {
    return std::unexpected(std::move(swept.error()));
  }
  return {};
}

}  // namespace rux::local
