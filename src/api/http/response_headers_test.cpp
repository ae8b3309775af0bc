#include "api/http/response_headers.hpp"

#include <gtest/gtest.h>

#include <boost/json/value.hpp>

#include "base/app_error.hpp"

namespace rux::http {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

Entries entries(const Headers& headers) {
  Entries out;
  for (const auto& e : headers.entries()) out.emplace_back(e.name, e.value);
  return out;
}

TEST(ResponseHeaders, RevisionEtag) {
  EXPECT_EQ(revision_etag(0), "\"r0\"");
  EXPECT_EQ(revision_etag(7), "\"r7\"");
}

TEST(ResponseHeaders, FileRangeHeaders) {
  EXPECT_EQ(entries(file_range_headers(1000, std::nullopt)),
            (Entries{{"accept-ranges", "bytes"}, {"content-length", "1000"}}));
  EXPECT_EQ(entries(file_range_headers(1000, ByteRange{0, 499})),
            (Entries{{"accept-ranges", "bytes"}, {"content-length", "500"}, {"content-range", "bytes 0-499/1000"}}));
  EXPECT_EQ(entries(file_range_headers(1000, ByteRange{999, 999})),
            (Entries{{"accept-ranges", "bytes"}, {"content-length", "1"}, {"content-range", "bytes 999-999/1000"}}));
}

TEST(ResponseHeaders, ContentErrorHeaders) {
  auto with_size = [](boost::json::value size) {
    boost::json::object details;
    details["size_bytes"] = size;
    return AppError::make(416, "range_not_satisfiable", "x").with_details(std::move(details));
  };
  struct Case {
    AppError error;
    Entries expected;
  };
  const Case cases[] = {
      {with_size(1000), {{"content-range", "bytes */1000"}}},
      {with_size(-1), {}},
      {with_size("1000"), {}},
      {AppError::make(416, "range_not_satisfiable", "x"), {}},
      {AppError::make(409, "file_scanning", "x"), {{"retry-after", "5"}}},
      {AppError::make(409, "conflict", "x"), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(entries(content_error_headers(c.error)), c.expected) << c.error.text();
}

TEST(ResponseHeaders, AppendedHeadersKeepThoseAlreadyThere) {
  Headers headers;
  headers.add("retry-after", "2");
  Headers extra;
  extra.add("retry-after", "5");
  extra.add("accept-ranges", "bytes");
  append_headers(headers, extra);
  EXPECT_EQ(entries(headers), (Entries{{"retry-after", "2"}, {"retry-after", "5"}, {"accept-ranges", "bytes"}}));
}

}  // namespace
}  // namespace rux::http
