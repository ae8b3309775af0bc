// The directories that storing a blob may have to create: from the blob's directory up
// through its parents to, but without, the blob store's root. The root and anything
// outside it are never given, so creating them cannot reach past the store.
//
// Paths are compared by their components, lexically (nothing is resolved on disk), so
// a path with a `..` component is refused outright: lexically it may lie below the
// root while on disk it points above it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

namespace rux {

class BlobDirsToCreate {
 public:
  BlobDirsToCreate(const std::filesystem::path& dir, const std::filesystem::path& root);

  // The next directory, deepest first, or none once the walk reaches the root or a
  // path outside it; ended for good after that.
  [[nodiscard]] std::optional<std::filesystem::path> next_dir_to_create();

 private:
  std::vector<std::filesystem::path> dir_;   // components, without empty and "." ones
  std::vector<std::filesystem::path> root_;  // likewise
  std::size_t length_;                       // of the next path to give
  bool ended_ = false;
};

}  // namespace rux
