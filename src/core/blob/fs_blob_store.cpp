#include "core/blob/fs_blob_store.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/random.hpp"
#include "base/unicode_text.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "core/blob/blob_dirs.hpp"

namespace rux::blob {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kReadStep = 262'144;  // 256 KiB per read of a get's body
constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;

std::string errno_text(int err) { return std::strerror(err); }

BlobError io_failure(std::string_view what, int err) {
  return BlobError::unavailable({std::string(what), errno_text(err)});
}

// Closes a descriptor on every path out.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const { return fd_; }
  // close() can report a late write failure: it is checked where it matters.
  int close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do fd = ::open(path, flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Flushes a folder's entries (a rename into it, a folder made in it) to stable storage.
bool sync_folder(const fs::path& folder) {
  Fd fd(open_retrying(folder.c_str(), O_RDONLY | O_DIRECTORY));
  return fd.get() >= 0 && ::fsync(fd.get()) == 0;
}

// mkdir -p with private folders. Answers the folders it made, shallowest first.
std::expected<std::vector<fs::path>, int> make_folders(const std::vector<fs::path>& shallowest_first) {
  std::vector<fs::path> made;
  for (const auto& folder : shallowest_first) {
    if (::mkdir(folder.c_str(), kFolderMode) == 0) {
      made.push_back(folder);
    } else if (errno != EEXIST) {
      return std::unexpected(errno);
    }
  }
  return made;
}

// Every folder from the top of `path` down to `path` itself.
std::vector<fs::path> folders_down_to(const fs::path& path) {
  std::vector<fs::path> out;
  fs::path at;
  for (const auto& part : path) {
    at /= part;
    if (!part.empty() && part != "/" && part != ".") out.push_back(at);
  }
  return out;
}

class FileBody final : public BlobBody {
 public:
  FileBody(Fd fd, std::uint64_t remaining) : fd_(std::move(fd)), remaining_(remaining) {}

  std::optional<BodyChunk> next() override {
    if (ended_ || remaining_ == 0) return std::nullopt;
    std::string buffer(static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, kReadStep)), '\0');
    ssize_t n;
    do n = ::read(fd_.get(), buffer.data(), buffer.size());
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
      ended_ = true;
      return std::unexpected(n == 0 ? std::string("the object is shorter than it was") : errno_text(errno));
    }
    buffer.resize(static_cast<std::size_t>(n));
    remaining_ -= static_cast<std::uint64_t>(n);
    return SharedBytes(std::move(buffer));
  }

 private:
  Fd fd_;
  std::uint64_t remaining_;
  bool ended_ = false;
};

// Removes a staged file after a failure; a leftover is removed at the next start.
void discard(const fs::path& staged) { ::unlink(staged.c_str()); }

// Flushes and closes a fully written staged file, then `commit`s it into place; on any
// failure the staged file is removed.
template <class Commit>
BlobResult<void> place_staged(Fd& fd, const fs::path& staged, Commit&& commit) {
  BlobResult<void> placed;
  if (::fsync(fd.get()) != 0) {
    placed = std::unexpected(io_failure("flushing a staged blob", errno));
    fd.close();
  } else if (fd.close() != 0) {
    placed = std::unexpected(io_failure("closing a staged blob", errno));
  } else {
    placed = commit();
  }
  if (!placed) discard(staged);
  return placed;
}

std::expected<void, std::string> walk(const fs::path& folder, const std::string& key_of_folder,
                                      std::string_view prefix, std::vector<std::string>& out) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    if (errno == ENOENT) return {};
    return std::unexpected(errno_text(errno));
  }
  struct Closer {
    DIR* d;
    ~Closer() { ::closedir(d); }
  } closer{dir};
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) return std::unexpected(errno_text(errno));
      return {};
    }
    const std::string_view name = entry->d_name;
    if (name.starts_with('.') || !is_valid_utf8(name)) continue;
    const std::string key = key_of_folder.empty() ? std::string(name) : key_of_folder + "/" + std::string(name);
    struct stat st{};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // removed while listed
      return std::unexpected(errno_text(errno));
    }
    if (S_ISDIR(st.st_mode)) {
      const std::string as_folder = key + "/";
      if (std::string_view(as_folder).starts_with(prefix) || prefix.starts_with(as_folder)) {
        if (auto walked = walk(folder / name, key, prefix, out); !walked) return walked;
      }
    } else if (std::string_view(key).starts_with(prefix)) {
      out.push_back(key);
    }
  }
}

}  // namespace

BlobResult<fs::path> key_path(const fs::path& root, std::string_view key) {
  const auto refused = [&] {
    return std::unexpected(BlobError::unavailable({debug_quoted(key) + " is not a valid object key"}));
  };
  if (key.empty()) return refused();
  fs::path path = root;
  std::size_t at = 0;
  for (;;) {
    const std::size_t slash = key.find('/', at);
    const std::string_view piece = key.substr(at, slash == std::string_view::npos ? key.npos : slash - at);
    if (piece.empty() || piece.starts_with('.') || piece.find_first_of(std::string_view("\\:\0", 3)) != piece.npos)
      return refused();
    path /= piece;
    if (slash == std::string_view::npos) break;
    at = slash + 1;
  }
  return path;
}

std::expected<std::vector<std::string>, std::string> list_blob_keys(const fs::path& root, std::string_view prefix) {
  std::vector<std::string> keys;
  if (auto walked = walk(root, "", prefix, keys); !walked) return std::unexpected(walked.error());
  std::sort(keys.begin(), keys.end());
  return keys;
}

std::expected<std::shared_ptr<FsBlobStore>, std::string> FsBlobStore::open(fs::path root) {
  const fs::path staging = root / kStagingFolder;
  if (auto made = make_folders(folders_down_to(staging)); !made)
    return std::unexpected("making " + staging.string() + ": " + errno_text(made.error()));
  DIR* dir = ::opendir(staging.c_str());
  if (dir == nullptr) return std::unexpected("listing " + staging.string() + ": " + errno_text(errno));
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      const int err = errno;
      ::closedir(dir);
      if (err != 0) return std::unexpected("listing " + staging.string() + ": " + errno_text(err));
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // A leftover of a write cut short; a folder placed here is not ours to remove.
    ::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  return std::shared_ptr<FsBlobStore>(new FsBlobStore(std::move(root)));
}

fs::path FsBlobStore::new_staging_path() const {
  return root_ / kStagingFolder / new_uuid_v4(*SystemRandom::shared()).to_string();
}

BlobResult<void> FsBlobStore::commit(const fs::path& staged, const fs::path& target) const {
  const fs::path parent = target.parent_path();
  // The folders between the root and the blob, never the root or anything above it.
  BlobDirsToCreate walk_up(parent, root_);
  std::vector<fs::path> missing;
  while (auto folder = walk_up.next_dir_to_create()) missing.push_back(std::move(*folder));
  std::reverse(missing.begin(), missing.end());
  struct stat st{};
  std::vector<fs::path> made;
  if (!missing.empty() && ::stat(parent.c_str(), &st) != 0) {
    auto created = make_folders(missing);
    if (!created) return std::unexpected(io_failure("making a blob folder", created.error()));
    made = std::move(*created);
  }
  if (::rename(staged.c_str(), target.c_str()) != 0) return std::unexpected(io_failure("moving a blob into place", errno));
  // The rename, and every folder made for it, reach the disk before the put answers.
  bool synced = sync_folder(parent);
  for (const auto& folder : made) synced = sync_folder(folder.parent_path()) && synced;
  if (!synced) return std::unexpected(io_failure("flushing a blob folder", errno));
  return {};
}

BlobResult<std::uint64_t> FsBlobStore::put(std::string_view key, BlobBodyPtr body,
                                           std::optional<std::uint64_t> expected_len) {
  auto target = key_path(root_, key);
  if (!target) return std::unexpected(target.error());
  const fs::path staged = new_staging_path();
  Fd fd(open_retrying(staged.c_str(), O_WRONLY | O_CREAT | O_TRUNC, kFileMode));
  if (fd.get() < 0) return std::unexpected(io_failure("creating a staged blob", errno));

  const auto fail = [&](BlobError error) -> BlobResult<std::uint64_t> {
    fd.close();
    discard(staged);
    return std::unexpected(std::move(error));
  };
  LengthCheck length(expected_len);
  while (auto chunk = body->next()) {
    if (!*chunk) return fail(BlobError::body(std::move(chunk->error())));
    if (auto counted = length.add((*chunk)->size()); !counted) return fail(counted.error());
    if (!write_all(fd.get(), (*chunk)->view())) return fail(io_failure("writing a staged blob", errno));
  }
  if (auto done = length.finish(); !done) return fail(done.error());
  if (auto placed = place_staged(fd, staged, [&] { return commit(staged, *target); }); !placed)
    return std::unexpected(placed.error());
  return length.count();
}

BlobResult<BlobObject> FsBlobStore::get(std::string_view key, std::optional<BlobRange> range) {
  auto path = key_path(root_, key);
  if (!path) return std::unexpected(path.error());
  Fd fd(open_retrying(path->c_str(), O_RDONLY));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::unexpected(BlobError::not_found());
    return std::unexpected(io_failure("opening a blob", errno));
  }
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(io_failure("reading a blob's size", errno));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const ServedRange served = serve_range(size, range);
  if (::lseek(fd.get(), static_cast<off_t>(served.offset), SEEK_SET) < 0)
    return std::unexpected(io_failure("seeking in a blob", errno));
  return BlobObject{served.range, std::make_unique<FileBody>(std::move(fd), served.length), size};
}

BlobResult<void> FsBlobStore::copy(std::string_view from, std::string_view to) {
  auto source = key_path(root_, from);
  if (!source) return std::unexpected(source.error());
  auto target = key_path(root_, to);
  if (!target) return std::unexpected(target.error());
  Fd in(open_retrying(source->c_str(), O_RDONLY));
  if (in.get() < 0) {
    if (errno == ENOENT) return std::unexpected(BlobError::not_found());
    return std::unexpected(io_failure("opening a blob", errno));
  }
  const fs::path staged = new_staging_path();
  Fd out(open_retrying(staged.c_str(), O_WRONLY | O_CREAT | O_TRUNC, kFileMode));
  if (out.get() < 0) return std::unexpected(io_failure("creating a staged blob", errno));
  const auto fail = [&](BlobError error) -> BlobResult<void> {
    out.close();
    discard(staged);
    return std::unexpected(std::move(error));
  };
  std::string buffer(kReadStep, '\0');
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(io_failure("copying a blob", errno));
    }
    if (n == 0) break;
    if (!write_all(out.get(), std::string_view(buffer.data(), static_cast<std::size_t>(n))))
      return fail(io_failure("copying a blob", errno));
  }
  return place_staged(out, staged, [&] { return commit(staged, *target); });
}

BlobResult<void> FsBlobStore::delete_key(std::string_view key) {
  auto path = key_path(root_, key);
  if (!path) return std::unexpected(path.error());
  if (::unlink(path->c_str()) != 0 && errno != ENOENT) return std::unexpected(io_failure("removing a blob", errno));
  return {};
}

BlobResult<std::uint64_t> FsBlobStore::delete_prefix(std::string_view prefix) {
  auto keys = list_blob_keys(root_, prefix);
  if (!keys) return std::unexpected(BlobError::unavailable({"listing blobs", std::move(keys.error())}));
  for (const auto& key : *keys)
    if (auto removed = delete_key(key); !removed) return std::unexpected(removed.error());
  return keys->size();
}

}  // namespace rux::blob
