// MemoryBlobStore: blobs in process memory for as long as the process lives. Tests and
// hosted setups without a blob folder use it. It accepts any text as a key, and a `get`
// body carries the served bytes as one chunk: a slice of the stored buffer, never a copy.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/blob/blob_store.hpp"

namespace rux::blob {

class MemoryBlobStore final : public BlobStore {
 public:
  [[nodiscard]] BlobResult<std::uint64_t> put(std::string_view key, BlobBodyPtr body,
                                              std::optional<std::uint64_t> expected_len) override;
  [[nodiscard]] BlobResult<BlobObject> get(std::string_view key, std::optional<BlobRange> range) override;
  [[nodiscard]] BlobResult<void> copy(std::string_view from, std::string_view to) override;
  [[nodiscard]] BlobResult<void> delete_key(std::string_view key) override;
  [[nodiscard]] BlobResult<std::uint64_t> delete_prefix(std::string_view prefix) override;

 private:
  // Held only for one look-up or change, never while a body is read.
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<const std::string>, std::less<>> entries_;
};

}  // namespace rux::blob
