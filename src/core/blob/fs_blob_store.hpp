// FsBlobStore: every blob is one file under a root folder (the desktop's `blobs` in its
// data root), at its key's path: each key segment one path level, the file holding
// exactly the blob's bytes.
//
// A write goes to a private file in the root's `.staging` folder, is flushed to stable
// storage, and is then renamed into place, after which the folder that received it is
// flushed too; a blob's file therefore holds its complete old or complete new content,
// also after a crash. Staging files left by a crash are removed at the next start.
// Files are created 0600 in folders made 0700: blobs are the people's content.
//
// The folder tree is the whole state: no cache, no index, no lock. Folders are made
// when a blob is written below them and never removed.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/blob/blob_store.hpp"

namespace rux::blob {

inline constexpr std::string_view kStagingFolder = ".staging";

// The file path of `key` below `root`. Refused (Unavailable, "<key quoted> is not a
// valid object key") when the key is empty or, split at '/', has an empty piece, a
// piece that begins with '.' (so never "..", "." or ".staging") or one holding '\',
// ':' or NUL. No file-system access.
[[nodiscard]] BlobResult<std::filesystem::path> key_path(const std::filesystem::path& root, std::string_view key);

// The keys of the blobs below `root` that begin with `prefix`, in ascending byte order.
// Entries whose name begins with '.' or is not UTF-8 are skipped; a folder is entered
// only when it may hold such keys; a root that does not exist lists nothing. Symbolic
// links are listed as blobs, never followed. Blocking.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> list_blob_keys(const std::filesystem::path& root,
                                                                                  std::string_view prefix);

class FsBlobStore final : public BlobStore {
 public:
  // Makes the root and its `.staging` folder when missing and empties `.staging` of
  // files (a folder there stays). Fails when the folders cannot be made or listed.
  [[nodiscard]] static std::expected<std::shared_ptr<FsBlobStore>, std::string> open(std::filesystem::path root);

  [[nodiscard]] BlobResult<std::uint64_t> put(std::string_view key, BlobBodyPtr body,
                                              std::optional<std::uint64_t> expected_len) override;
  // The body reads the file opened here in steps of at most 256 KiB, and ends with the
  // error "the object is shorter than it was" when the file yields fewer bytes than
  // its size at the open.
  [[nodiscard]] BlobResult<BlobObject> get(std::string_view key, std::optional<BlobRange> range) override;
  [[nodiscard]] BlobResult<void> copy(std::string_view from, std::string_view to) override;
  [[nodiscard]] BlobResult<void> delete_key(std::string_view key) override;
  // A failure part-way leaves the blobs removed so far removed.
  [[nodiscard]] BlobResult<std::uint64_t> delete_prefix(std::string_view prefix) override;

  [[nodiscard]] const std::filesystem::path& root() const { return root_; }

 private:
  explicit FsBlobStore(std::filesystem::path root) : root_(std::move(root)) {}
  [[nodiscard]] std::filesystem::path new_staging_path() const;
  // Renames the flushed staged file to `target` and makes the rename durable.
  [[nodiscard]] BlobResult<void> commit(const std::filesystem::path& staged, const std::filesystem::path& target) const;

  std::filesystem::path root_;
};

}  // namespace rux::blob
