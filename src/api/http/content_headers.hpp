// The protocol side of serving stored content (file downloads and other content
// routes): the Range header, the revalidation of an entity tag, and the headers that
// keep a browser from running what it is served.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/http/body_stream.hpp"
#include "api/http/headers.hpp"
#include "base/app_error.hpp"
#include "core/blob/blob_store.hpp"

namespace rux::http {

// One range in bytes. `first` with `last` is from-to, `first` alone runs to the end,
// `suffix` is the last N bytes.
struct ByteRange {
  enum class Kind { FromTo, From, Suffix };
  Kind kind = Kind::From;
  std::uint64_t first = 0;
  std::uint64_t last = 0;    // FromTo only
  std::uint64_t suffix = 0;  // Suffix only
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// A single "bytes=" range of the Range header; anything else (several ranges, another
// unit, bytes outside visible ASCII, a range that ends before it starts) is none, so
// the whole content is served.
[[nodiscard]] std::optional<ByteRange> parse_byte_range(const Headers& headers);

// True when If-None-Match names `etag` (a weak prefix ignored) or is "*".
[[nodiscard]] bool if_none_match_matches(const Headers& headers, std::string_view etag);

// Content-Type: the type, or "application/octet-stream" when it is no header value.
void content_type_header(Headers& headers, std::string_view content_type);
// Content-Disposition: "inline" only when asked and the type is one a browser shows
// without running anything; HTML and SVG never are. Both forms of the name.
void content_disposition_header(Headers& headers, bool inline_asked, std::string_view content_type,
                                std::string_view file_name);
// X-Content-Type-Options, Content-Security-Policy, Cache-Control.
void defensive_content_headers(Headers& headers);
// Accept-Ranges, Content-Length and, for a range, Content-Range.
void content_range_headers(Headers& headers, std::uint64_t size, std::optional<blob::BlobRange> range);
// The headers an error of opening content carries: Content-Range "bytes */size" for a
// 416 that gives the size, Retry-After 5 while a file is being scanned.
void file_content_headers(Headers& headers, const AppError& error);

// Feeds a stored body into an answer without blocking: it pushes while the answer has
// room and resumes when the listener has taken a chunk. The body ends as the source does.
void pump_blob_body(blob::BlobBodyPtr source, std::shared_ptr<BodyStream> sink);

}  // namespace rux::http
