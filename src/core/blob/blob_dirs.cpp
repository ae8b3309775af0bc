#include "core/blob/blob_dirs.hpp"

#include <algorithm>

namespace rux {
namespace {

// "a//b/./c/" and "a/b/c" name the same place: keep the components that name a step.
std::vector<std::filesystem::path> components_of(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> out;
  for (const auto& part : path)
    if (!part.empty() && part != ".") out.push_back(part);
  return out;
}

}  // namespace

BlobDirsToCreate::BlobDirsToCreate(const std::filesystem::path& dir, const std::filesystem::path& root)
    : dir_(components_of(dir)), root_(components_of(root)), length_(dir_.size()) {
  if (std::any_of(dir_.begin(), dir_.end(), [](const auto& part) { return part == ".."; })) ended_ = true;
}

std::optional<std::filesystem::path> BlobDirsToCreate::next_dir_to_create() {
  if (ended_) return std::nullopt;
  const bool inside = length_ > root_.size() && std::equal(root_.begin(), root_.end(), dir_.begin());
  if (!inside) {
    ended_ = true;
    return std::nullopt;
  }
  std::filesystem::path out;
  for (std::size_t i = 0; i < length_; ++i) out /= dir_[i];
  --length_;
  return out;
}

}  // namespace rux
