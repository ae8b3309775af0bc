#include "core/domain/exports/zip_writer.hpp"

#include <gtest/gtest.h>

#include "core/domain/exports/export_readme.hpp"

namespace rux::exports {
namespace {

std::uint32_t u32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
  return v;
}
std::uint16_t u16(const std::string& s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8));
}

struct Buffer {
  std::string bytes;
  ZipSink sink() {
    return [this](std::string_view b) -> std::expected<void, std::string> {
      bytes += b;
      return {};
    };
  }
};

constexpr Timestamp kNoon{1'718'455'445, 0};  // 2024-06-15T12:44:05Z

TEST(ZipWriter, EmptyArchiveIsTheEndRecordAlone) {
  Buffer out;
  ZipArchiveWriter writer(out.sink(), kNoon);
  ASSERT_TRUE(writer.finish());
  std::string expected(22, '\0');
  expected.replace(0, 4, "PK\x05\x06");
  EXPECT_EQ(out.bytes, expected);
}

TEST(ZipWriter, MembersHeadersAndCentralDirectoryAgree) {
  Buffer out;
  ZipArchiveWriter writer(out.sink(), kNoon);
  const std::string name = "conversations/\xC3\xA9t\xC3\xA9.json";
  ASSERT_TRUE(writer.add_file("a.txt", "hello"));
  ASSERT_TRUE(writer.add_file(name, ""));
  ASSERT_TRUE(writer.finish());
  const std::string& z = out.bytes;

  // First local header.
  EXPECT_EQ(u32(z, 0), 0x04034B50u);
  EXPECT_EQ(u16(z, 6), 0x0800);
  EXPECT_EQ(u16(z, 8), 0);
  EXPECT_EQ(u32(z, 14), 0x3610A686u);  // CRC-32 of "hello"
  EXPECT_EQ(u32(z, 18), 5u);
  EXPECT_EQ(u32(z, 22), 5u);
  EXPECT_EQ(z.substr(30, 5), "a.txt");
  EXPECT_EQ(z.substr(35, 5), "hello");
  // The second member starts right after the first one's bytes; empty means CRC 0.
  const std::size_t second = 30 + 5 + 5;
  EXPECT_EQ(u32(z, second), 0x04034B50u);
  EXPECT_EQ(u32(z, second + 14), 0u);
  EXPECT_EQ(u32(z, second + 18), 0u);
  EXPECT_EQ(z.substr(second + 30, name.size()), name);

  const std::size_t cd = second + 30 + name.size();
  const std::size_t end = z.size() - 22;
  EXPECT_EQ(u32(z, cd), 0x02014B50u);
  EXPECT_EQ(u16(z, cd + 8), 0x0800);
  EXPECT_EQ(u32(z, cd + 42), 0u);
  const std::size_t cd2 = cd + 46 + 5;
  EXPECT_EQ(u32(z, cd2 + 42), second);
  EXPECT_EQ(u32(z, end), 0x06054B50u);
  EXPECT_EQ(u16(z, end + 8), 2);
  EXPECT_EQ(u16(z, end + 10), 2);
  EXPECT_EQ(u32(z, end + 12), end - cd);
  EXPECT_EQ(u32(z, end + 16), cd);
  // The time stamp: 12:44:05 counts as 12:44:04.
  EXPECT_EQ(u16(z, 10), 12 * 2048 + 44 * 32 + 2);
  EXPECT_EQ(u16(z, 12), (2024 - 1980) * 512 + 6 * 32 + 15);
}

TEST(ZipWriter, DosDateClampsTheYear) {
  struct Case {
    const char* name;
    std::int64_t seconds;
    std::uint16_t date;
  };
  const Case cases[] = {
      {"1979-03-04", 289'353'600, 0 * 512 + 3 * 32 + 4},
      {"2200-01-02", 7'258'204'800, 127 * 512 + 1 * 32 + 2},
      {"1980-01-01", 315'532'800, 0 * 512 + 1 * 32 + 1},
  };
  for (const Case& c : cases) EXPECT_EQ(dos_time_date(Timestamp{c.seconds, 0}).date, c.date) << c.name;
}

TEST(ZipWriter, SixtyFiveThousandFiveHundredThirtySixMembersFailAtFinish) {
  for (std::size_t count : {std::size_t{65'535}, std::size_t{65'536}}) {
    std::uint64_t written = 0;
    std::string tail;
    ZipArchiveWriter writer(
        [&](std::string_view b) -> std::expected<void, std::string> {
          written += b.size();
          tail = std::string(b);
          return {};
        },
        kNoon);
    for (std::size_t i = 0; i < count; ++i) ASSERT_TRUE(writer.add_file("m", ""));
    auto finished = writer.finish();
    if (count == 65'535) {
      ASSERT_TRUE(finished);
      EXPECT_EQ(u16(tail, 8), 65'535);
    } else {
      ASSERT_FALSE(finished);
      EXPECT_EQ(finished.error(), kZip64Error);
    }
  }
}

TEST(ZipWriter, SinkErrorsPassThroughAndAdvanceNothing) {
  int calls = 0;
  ZipArchiveWriter writer(
      [&](std::string_view) -> std::expected<void, std::string> {
        if (++calls == 2) return std::unexpected("broken pipe");
        return {};
      },
      kNoon);
  auto added = writer.add_file("a", "xyz");
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error(), "broken pipe");
  EXPECT_EQ(writer.offset(), 31u);  // the header went out, the bytes did not
}

TEST(ExportReadme, LanguageAndContactLine) {
  const std::string en = export_readme_text("en", std::nullopt);
  EXPECT_TRUE(en.starts_with("This archive contains the personal data Rux stores"));
  EXPECT_TRUE(en.ends_with("(Art. 6(1)(b) and (f) GDPR).\n\nIf you have questions, please contact your organisation's "
                           "administrators.\n"));
  for (const char* other : {"de-CH", "DE", "", "pt"}) EXPECT_EQ(export_readme_text(other, std::nullopt), en) << other;
  const std::string de = export_readme_text("de", std::string("dpo@example.org"));
  EXPECT_TRUE(de.starts_with("Dieses Archiv enthält"));
  EXPECT_TRUE(de.ends_with("\n\nFragen zum Datenschutz: dpo@example.org\n"));
  EXPECT_TRUE(export_readme_text("en", std::string()).ends_with("\n\nData protection questions: \n"));
}

}  // namespace
}  // namespace rux::exports
