// The pixel size of an image version, read from the head of its content.
//
// Only PNG, JPEG, WebP and GIF are measured, by their declared content type; anything
// else, or a head that does not decode, has no size. At most the first MiB is read.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/app_error.hpp"
#include "records/file_records.hpp"

namespace rux {

struct AppState;

inline constexpr std::uint64_t kImageHeadBytes = 1'048'576;

// The width and height of `head`, the first bytes of an image of `content_type`.
[[nodiscard]] std::optional<ImageDimensions> decode_image_dimensions(std::string_view content_type,
                                                                     std::string_view head);

// Blocking: reads the version's first MiB. A missing object has no size; another blob
// store failure is 503 `storage_unavailable`.
[[nodiscard]] Result<std::optional<ImageDimensions>> read_image_dimensions(const AppState& state,
                                                                          const FileVersionRecord& version);

}  // namespace rux
