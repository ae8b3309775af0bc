// Header values that handlers of many features put on their answers: the ETag of a
// revision, the length and range headers of file content, and the extra headers of a
// failed content answer. Each is mechanical; what matters is the exact text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "api/http/headers.hpp"

namespace rux {
struct AppError;
}

namespace rux::http {

// A byte range of a file's content, both ends inclusive; callers keep first <= last < total.
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};

// `"r<revision>"`, quotes included: the ETag of space views and file entries.
[[nodiscard]] std::string revision_etag(std::int64_t revision);

// accept-ranges "bytes", then content-length (the range's length, or the total), then,
// for a range, content-range "bytes <first>-<last>/<total>".
[[nodiscard]] Headers file_range_headers(std::uint64_t total_bytes, std::optional<ByteRange> range);

// The extra headers of a file-content handler's error answer: content-range
// "bytes */<size>" for a 416 whose details hold a non-negative integer `size_bytes`;
// retry-after "5" for 409 `file_scanning`; nothing otherwise.
[[nodiscard]] Headers content_error_headers(const AppError& error);

// Appends every entry of `extra` in order; entries already in `headers` stay.
void append_headers(Headers& headers, const Headers& extra);

}  // namespace rux::http
