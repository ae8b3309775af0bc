#include "api/http/page_query.hpp"

#include <string_view>

#include "api/http/query_reader.hpp"
#include "base/page_cursor.hpp"
#include "base/record_codec_impl.hpp"

namespace rux::http {
namespace {

// The two keys as the query carries them; the limit is read as a number below, so that
// its refusals name what was wrong with it.
struct PageQueryText {
  std::optional<std::string> cursor;
  std::optional<std::string> limit;
};
constexpr auto describe(codec::Tag<PageQueryText>) {
  return codec::record("PageQuery", codec::field("cursor", &PageQueryText::cursor),
                       codec::field("limit", &PageQueryText::limit));
}

}  // namespace
}  // namespace rux::http

RUX_RECORD_CODEC(rux::http::PageQueryText)

namespace rux::http {
namespace {

// An unsigned 32-bit number read from text, refused in the reader's words: the first
// fault met, reading from the left, is the one named.
Result<std::uint32_t> read_u32(std::string_view text) {
  if (text.empty()) return std::unexpected(query_rejection_to_error("cannot parse integer from empty string"));
  if (text.front() == '+' && text.size() > 1) text.remove_prefix(1);
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::unexpected(query_rejection_to_error("invalid digit found in string"));
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFull) {
      return std::unexpected(query_rejection_to_error("number too large to fit in target type"));
    }
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

Result<PageQuery> parse_page_query(const Request& request) {
  auto text = read_query<PageQueryText>(request);
  if (!text) return std::unexpected(std::move(text.error()));
  PageQuery query{.cursor = std::move(text->cursor), .limit = std::nullopt};
  if (text->limit) {
    auto limit = read_u32(*text->limit);
    if (!limit) return std::unexpected(std::move(limit.error()));
    query.limit = *limit;
  }
  return query;
}

Result<store::PageRequest> parse_page_request(const std::optional<std::string>& cursor,
                                              std::optional<std::uint32_t> limit) {
  const std::uint32_t size = limit.value_or(kDefaultPageLimit);
  if (size < 1 || size > kMaxPageLimit) {
    return std::unexpected(AppError::make(422, "validation_failed",
                                          "limit must be between 1 and " + std::to_string(kMaxPageLimit)));
  }
  store::PageRequest page{.cursor = std::nullopt, .limit = size};
  if (cursor && !cursor->empty()) {
    auto resume = decode_cursor(*cursor);
    if (!resume) return std::unexpected(std::move(resume.error()));
    page.cursor = std::move(*resume);
  }
  return page;
}

}  // namespace rux::http
