#include "core/domain/files/typing.hpp"

#include <gtest/gtest.h>

#include <string>

namespace rux {
namespace {

using namespace std::string_literals;

TEST(SniffContentType, SignatureThenOfficeThenTextTable) {
  const std::string zip = "PK\x03\x04\x14\0\0\0"s + std::string(40, 'x');
  const std::string png = "\x89PNG\r\n\x1a\n"s + std::string(20, '\0');
  struct Case {
    std::string head;
    std::string name;
    std::string type;
  };
  const Case cases[] = {
      {"", "notes.md", "text/markdown"},
      {"", "blob", "application/octet-stream"},
      {zip, "report.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {zip, "Deck.PPTX", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {zip, "report.zip", "application/zip"},
      {png, "picture.txt", "image/png"},
      {"%PDF-1.7\n", "x.md", "application/pdf"},
      {"plain words\n", "data.unknown", "text/plain"},
      {"a,b\n1,2\n", "t.CSV", "text/csv"},
      {"abc\0def"s, "notes.txt", "application/octet-stream"},
      {"caf\xe9 latin-1", "notes.txt", "application/octet-stream"},
      {"<!DOCTYPE html><p>hi", "page.txt", "text/html"},
      {"KEY=1\n", ".env", "text/plain"},
      {"x = 1\n", "script.py", "text/x-python"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sniff_content_type(c.head, c.name), c.type) << c.name;
  }
}

TEST(SniffContentType, CharacterCutByTheHeadStillText) {
  // 8191 ASCII bytes, then the first byte of a three-byte character: the head ends
  // inside it.
  std::string body(8191, 'a');
  body.append("\xe2\x82\xac");
  EXPECT_EQ(sniff_content_type(body.substr(0, kTypingHeadBytes), "n.md"), "text/markdown");
  // A broken character in the middle is not text.
  EXPECT_EQ(sniff_content_type("ab\xe2\x82zz", "n.md"), "application/octet-stream");
  // A zero byte past the first 8192 bytes does not count.
  EXPECT_EQ(sniff_content_type(std::string(8192, 'a') + "\0"s, "n.txt"), "text/plain");
}

TEST(NameExtension, LastDotLowerCased) {
  EXPECT_EQ(name_extension("a.tar.GZ"), "gz");
  EXPECT_EQ(name_extension(".env"), "env");
  EXPECT_EQ(name_extension("README"), std::nullopt);
}

}  // namespace
}  // namespace rux
