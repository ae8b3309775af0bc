#include "core/agent/model/sse_reader.hpp"

#include <gtest/gtest.h>

namespace rux {
namespace {

std::vector<std::string> read_in_pieces(std::string_view body, std::size_t piece) {
  SseReader reader;
  std::vector<SseReader::Item> items;
  for (std::size_t i = 0; i < body.size(); i += piece) reader.feed(body.substr(i, piece), items);
  std::vector<std::string> out;
  for (auto& item : items) out.push_back(item.too_long ? "<too long>" : item.data);
  return out;
}

TEST(SseReader, CrlfAndSplitsAtEveryByteReadAsOneWholeLfBody) {
  const std::string lf =
      "event: message_start\ndata: {\"a\":\"h\xc3\xa9llo\"}\n\n"
      ": a comment\n"
      "id: 7\ndata:first\n: between\ndata: second\n\n"
      "data\n\n"
      "retry: 5\n\n"
      "data: {\"t\":\"\xe2\x80\xa6\"}\n\n"
      "data: never dispatched\n";
  std::string crlf;
  for (const char c : lf) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  const std::vector<std::string> want = {"{\"a\":\"h\xc3\xa9llo\"}", "first\nsecond", "", "{\"t\":\"\xe2\x80\xa6\"}"};
  for (const std::string_view body : {std::string_view(lf), std::string_view(crlf)}) {
    for (std::size_t piece = 1; piece <= body.size(); ++piece) {
      EXPECT_EQ(read_in_pieces(body, piece), want) << "piece " << piece;
    }
  }
}

TEST(SseReader, LoneCarriageReturnEndsNoLineAndBadUtf8IsReplaced) {
  EXPECT_EQ(read_in_pieces("data: a\rb\n\n", 3), std::vector<std::string>{"a\rb"});
  EXPECT_EQ(read_in_pieces("data: a\xff" "b\n\n", 100), std::vector<std::string>{"a\xef\xbf\xbd" "b"});
}

TEST(SseReader, AnOverlongLineIsDroppedOnceAndReadingGoesOn) {
  std::string body = "data: " + std::string(SseReader::kMaxLineBytes + 10, 'x') + "\n\ndata: next\n\n";
  EXPECT_EQ(read_in_pieces(body, 4096), (std::vector<std::string>{"<too long>", "next"}));
  EXPECT_EQ(read_in_pieces(body, body.size()), (std::vector<std::string>{"<too long>", "next"}));
}

}  // namespace
}  // namespace rux
