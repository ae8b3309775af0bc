#include "api/http/response_headers.hpp"

#include <boost/json/value.hpp>

#include "base/app_error.hpp"

namespace rux::http {

std::string revision_etag(std::int64_t revision) { return "\"r" + std::to_string(revision) + '"'; }

Headers file_range_headers(std::uint64_t total_bytes, std::optional<ByteRange> range) {
  Headers out;
  out.add("accept-ranges", "bytes");
  if (!range) {
    out.add("content-length", std::to_string(total_bytes));
    return out;
  }
  out.add("content-length", std::to_string(range->last - range->first + 1));
  out.add("content-range", "bytes " + std::to_string(range->first) + '-' + std::to_string(range->last) + '/' +
                               std::to_string(total_bytes));
  return out;
}

Headers content_error_headers(const AppError& error) {
  Headers out;
  if (error.status == 416 && error.details) {
    const auto* object = error.details->if_object();
    const auto* size = object != nullptr ? object->if_contains("size_bytes") : nullptr;
    if (size != nullptr && size->is_uint64()) {
      out.add("content-range", "bytes */" + std::to_string(size->get_uint64()));
    } else if (size != nullptr && size->is_int64() && size->get_int64() >= 0) {
      out.add("content-range", "bytes */" + std::to_string(size->get_int64()));
    }
  } else if (error.status == 409 && error.code == "file_scanning") {
    out.add("retry-after", "5");
  }
  return out;
}

void append_headers(Headers& headers, const Headers& extra) {
  for (const auto& entry : extra.entries()) headers.add(entry.name, entry.value);
}

}  // namespace rux::http
