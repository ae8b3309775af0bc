#include "core/blob/blob_dirs.hpp"

#include <gtest/gtest.h>

namespace rux {
namespace {

std::string walk(const std::filesystem::path& dir, const std::filesystem::path& root) {
  BlobDirsToCreate dirs(dir, root);
  std::string out;
  while (auto next = dirs.next_dir_to_create()) out += next->generic_string() + " ";
  EXPECT_FALSE(dirs.next_dir_to_create());
  return out;
}

TEST(BlobDirsToCreate, StopsAtTheRoot) {
  struct Case {
    std::string_view dir, root, want;
  };
  const Case cases[] = {
      {"/data/blobs/ab/cd", "/data/blobs", "/data/blobs/ab/cd /data/blobs/ab "},
      {"/data/blobs/ab/cd/", "/data/blobs/", "/data/blobs/ab/cd /data/blobs/ab "},
      {"/data/blobs/./ab", "/data/blobs", "/data/blobs/ab "},
      {"blobs/ab", "blobs", "blobs/ab "},
      {"/data/blobs", "/data/blobs", ""},
      {"/data", "/data/blobs", ""},
      {"/data/blobsx/ab", "/data/blobs", ""},
      {"/elsewhere/ab/cd", "/data/blobs", ""},
      {"data/blobs/ab", "/data/blobs", ""},  // relative is not below an absolute root
      // Lexically below the root, on disk above it.
      {"/data/blobs/ab/../../../etc", "/data/blobs", ""},
      {"/data/blobs/..", "/data/blobs", ""},
      {"/data/blobs/ab/..cd", "/data/blobs", "/data/blobs/ab/..cd /data/blobs/ab "},
  };
  for (const Case& c : cases) EXPECT_EQ(walk(c.dir, c.root), c.want) << c.dir << " in " << c.root;
}

}  // namespace
}  // namespace rux
