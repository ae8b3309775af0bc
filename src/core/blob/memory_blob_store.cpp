#include "core/blob/memory_blob_store.hpp"

namespace rux::blob {

BlobResult<std::uint64_t> MemoryBlobStore::put(std::string_view key, BlobBodyPtr body,
                                               std::optional<std::uint64_t> expected_len) {
  // The body is read outside the lock: a slow body must not hold up other keys.
  std::string content;
  LengthCheck length(expected_len);
  while (auto chunk = body->next()) {
    if (!*chunk) return std::unexpected(BlobError::body(std::move(chunk->error())));
    if (auto counted = length.add((*chunk)->size()); !counted) return std::unexpected(counted.error());
    content.append((*chunk)->view());
  }
  if (auto done = length.finish(); !done) return std::unexpected(done.error());
  const std::uint64_t size = content.size();
  auto frozen = std::make_shared<const std::string>(std::move(content));
  std::lock_guard lock(mu_);
  entries_.insert_or_assign(std::string(key), std::move(frozen));
  return size;
}

BlobResult<BlobObject> MemoryBlobStore::get(std::string_view key, std::optional<BlobRange> range) {
  std::shared_ptr<const std::string> content;
  {
    std::lock_guard lock(mu_);
    const auto it = entries_.find(key);
    if (it == entries_.end()) return std::unexpected(BlobError::not_found());
    content = it->second;
  }
  const ServedRange served = serve_range(content->size(), range);
  const std::uint64_t size = content->size();
  std::vector<BodyChunk> chunks;
  chunks.emplace_back(SharedBytes(std::move(content), served.offset, served.length));
  return BlobObject{served.range, body_of_chunks(std::move(chunks)), size};
}

BlobResult<void> MemoryBlobStore::copy(std::string_view from, std::string_view to) {
  std::lock_guard lock(mu_);
  const auto it = entries_.find(from);
  if (it == entries_.end()) return std::unexpected(BlobError::not_found());
  auto content = it->second;
  entries_.insert_or_assign(std::string(to), std::move(content));
  return {};
}

BlobResult<void> MemoryBlobStore::delete_key(std::string_view key) {
  std::lock_guard lock(mu_);
  if (const auto it = entries_.find(key); it != entries_.end()) entries_.erase(it);
  return {};
}

BlobResult<std::uint64_t> MemoryBlobStore::delete_prefix(std::string_view prefix) {
  std::lock_guard lock(mu_);
  std::uint64_t removed = 0;
  // Keys that begin with the prefix sort together, starting at the prefix itself.
  auto it = entries_.lower_bound(prefix);
  while (it != entries_.end() && std::string_view(it->first).starts_with(prefix)) {
    it = entries_.erase(it);
    ++removed;
  }
  return removed;
}

}  // namespace rux::blob
