#include "extract/xlsx.hpp"

#include <gtest/gtest.h>

#include "extract/testing/zip_builder.hpp"

namespace rux::extract {
namespace {

using testing::make_zip;
using FC = FormatClass;
using Kind = FormatClass::Kind;

constexpr std::string_view kXlsx = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

TEST(XlsxPieces, FormatCodesAndColumns) {
  const FC date{Kind::DateTime, true, false, false, false};
  const std::pair<std::string_view, FC> codes[] = {
      {"0.00%", {Kind::Percent}},
      {"yyyy-mm-dd", date},
      {"[h]:mm", {Kind::DateTime, false, true, false, true}},
      {"[mm]:ss", {Kind::DateTime, false, true, true, true}},
      {"[mm]", {Kind::DateTime, false, true, false, true}},
      {"hh:mm AM/PM", {Kind::DateTime, false, true, false, false}},
      {"d/m/yy h:mm:ss", {Kind::DateTime, true, true, true, false}},
      {"mmm", {}},
      {"0.00;[Red]-0.00%", {}},
      {"[Red]0.0", {}},
      {"\"day\" 0", {}},
      {"\\d0", {}},
      {"", {}},
  };
  for (const auto& [code, cls] : codes) EXPECT_EQ(classify_format_code(code), cls) << code;

  const std::pair<std::string_view, std::optional<std::uint32_t>> refs[] = {
      {"A1", 1}, {"z9", 26}, {"AA3", 27}, {"IV1", 256}, {"IW1", 257}, {"ABCD1", {}}, {"12", {}}, {"", {}}};
  for (const auto& [ref, column] : refs) EXPECT_EQ(column_from_ref(ref), column) << ref;
}

TEST(XlsxPieces, CellsShowAsAPersonReadsThem) {
  SharedStrings strings;
  strings.buffer = "zeroone";
  strings.ends = {4, 7};
  const CellFormats formats = {
      {},
      {Kind::Percent},
      {Kind::DateTime, true, false, false, false},
      {Kind::DateTime, true, true, false, false},
      classify_format_code("[h]:mm:ss"),
      classify_format_code("[h]:mm"),
      classify_format_code("hh:mm AM/PM"),
  };
  struct Case {
    std::optional<std::string> type;
    std::uint64_t style;
    std::string value;
    bool date1904;
    std::string shown;
  } cases[] = {
      {"b", 0, " 1 ", false, "TRUE"},  {"b", 0, "0", false, "FALSE"},    {"b", 0, "2", false, "2"},
      {"s", 0, "1", false, "one"},     {"s", 0, "7", false, ""},         {"s", 0, "x", false, ""},
      {"e", 1, "#DIV/0!", false, "#DIV/0!"}, {"str", 1, "0.5", false, "0.5"},
      {{}, 0, "1.50", false, "1.50"},  {{}, 9, "0.5", false, "0.5"},     // no such style
      {{}, 1, "0.256", false, "25.6%"}, {{}, 1, "0.5", false, "50%"},   {{}, 1, "1", false, "100%"},
      {"n", 1, "0.12345", false, "12.345%"}, {{}, 1, "-0.0725", false, "-7.25%"}, {{}, 1, "abc", false, "abc"},
      {{}, 2, "44927", false, "2023-01-01"}, {{}, 2, "1", false, "1900-01-01"}, {{}, 2, "59", false, "1900-02-28"},
      {{}, 2, "60", false, "1900-02-29"}, {{}, 2, "61", false, "1900-03-01"}, {{}, 2, "0", true, "1904-01-01"},
      {{}, 2, "-1", false, "-1"},     {{}, 2, "2958467", false, "2958467"},
      {{}, 3, "45000.5", false, "2023-03-15 12:00"}, {{}, 4, "1.5", false, "36:00:00"},
      {{}, 5, "1.25", false, "30:00"}, {{}, 6, "0.75", false, "18:00"},
  };
  for (const auto& c : cases) {
    Cell cell;
    cell.type = c.type;
    cell.style = c.style;
    cell.value = c.value;
    EXPECT_EQ(format_cell(cell, strings, formats, c.date1904), c.shown)
        << c.type.value_or("-") << " " << c.style << " " << c.value;
  }
}

TEST(XlsxPieces, SharedStringsJoinRunsAndSkipPhoneticGuides) {
  auto strings = read_shared_strings(
      R"(<sst><si><r><t>Ri</t></r><r><t>ch</t></r></si><si/><si><t>漢字</t><rPh><t>かんじ</t></rPh></si></sst>)");
  ASSERT_TRUE(strings.has_value());
  ASSERT_EQ(strings->ends.size(), 3u);
  EXPECT_EQ(strings->at(0), "Rich");
  EXPECT_EQ(strings->at(1), "");
  EXPECT_EQ(strings->at(2), "漢字");
  EXPECT_EQ(read_shared_strings("<sst><si>").error(), ExtractError::Unreadable);
}

struct Book {
  std::string sheets_xml;                              // <sheet> elements
  std::string rels;                                    // <Relationship> elements
  std::vector<std::pair<std::string, std::string>> parts;  // name, content
  bool date1904 = false;
};

std::string workbook(const Book& b) {
  std::string book = R"(<workbook xmlns:r="urn:r"><workbookPr date1904=")";
  book += b.date1904 ? "1" : "0";
  book += R"("/><sheets>)";
  book += b.sheets_xml;
  book += "</sheets></workbook>";
  std::string rels = "<Relationships>";
  rels += b.rels;
  rels += "</Relationships>";
  std::vector<testing::Entry> entries = {{"xl/workbook.xml", book}, {"xl/_rels/workbook.xml.rels", rels}};
  for (const auto& [name, data] : b.parts) entries.push_back({name, data});
  return make_zip(entries);
}

std::string one_sheet(std::string_view rows, std::string styles = "", std::string shared = "") {
  Book b;
  b.sheets_xml = R"(<sheet name="Data" r:id="r1"/>)";
  b.rels = R"(<Relationship Id="r1" Type="http://x/worksheet" Target="worksheets/sheet1.xml"/>)";
  b.parts.emplace_back("xl/worksheets/sheet1.xml", "<worksheet><sheetData>" + std::string(rows) + "</sheetData></worksheet>");
  if (!styles.empty()) b.parts.emplace_back("xl/styles.xml", styles);
  if (!shared.empty()) b.parts.emplace_back("xl/sharedStrings.xml", shared);
  return workbook(b);
}

TEST(ExtractXlsx, RowsPlaceCellsInTheirColumns) {
  const std::string styles =
      R"(<styleSheet><numFmts><numFmt numFmtId="164" formatCode="[h]:mm"/></numFmts><cellXfs><xf/>)"
      R"(<xf numFmtId="9"/><xf numFmtId="14"/><xf numFmtId="164"/></cellXfs></styleSheet>)";
  const std::string shared = R"(<sst><si><t>a</t></si><si><t>c</t></si></sst>)";
  const std::pair<std::string, std::string> cases[] = {
      {R"(<row r="5"><c r="A5" t="s"><v>0</v></c><c r="C5" t="s"><v>1</v></c></row>)", "5: a | | c"},
      {R"(<row r="5"><c r="B5" t="inlineStr"><is><t>b</t></is></c></row>)", "5: | b"},
      {R"(<row><c><v>1</v></c><c/><c><v>3</v></c><c r="ABCD1"><v>4</v></c><c r="IW1"><v>9</v></c></row>)",
       "1: 1 | | 3 | 4"},
      {R"(<row r="2"><c r="A2"><v>3</v><f>A1+A2</f></c><c r="B2"><f>A1+A2</f></c></row>)",
       "2: 3 (=A1+A2) | (=A1+A2)"},
      {R"(<row r="3"><c r="B3"><f t="shared" si="0">SUM(A1:A2)</f><v>1</v></c>)"
       R"(<c r="C3"><f t="shared" si="0"/><v>2</v></c></row>)",
       "3: | 1 (=SUM(A1:A2)) | 2 (=SUM(A1:A2) shared from B3)"},
      {R"(<row r="4"><c r="A4" s="1"><v>0.256</v></c><c r="B4" s="2"><v>44927</v></c><c r="C4" s="3"><v>1.25</v></c>)"
       R"(<c r="D4" t="s"><v>7</v></c></row><row r="6"/>)",
       "4: 25.6% | 2023-01-01 | 30:00"},
  };
  for (const auto& [rows, text] : cases)
    EXPECT_EQ(extract_text(kXlsx, one_sheet(rows, styles, shared)), "Sheet: Data\n" + text) << rows;
}

TEST(ExtractXlsx, SheetsAreReadInWorkbookOrderAndSkippedWhenNotWorksheets) {
  Book b;
  b.sheets_xml = R"(<sheet name="Chart" r:id="c"/><sheet name="Two" r:id="r2"/><sheet name="Gone" r:id="r9"/>)"
                 R"(<sheet name="One" r:id="r1"/><sheet name="NoId"/>)";
  b.rels = R"(<Relationship Id="c" Type="http://x/chartsheet" Target="chartsheets/c.xml"/>)"
           R"(<Relationship Id="r1" Type="http://x/worksheet" Target="/xl/worksheets/one.xml"/>)"
           R"(<Relationship Id="r2" Type="http://x/worksheet" Target="worksheets/two.xml"/>)";
  b.parts = {{"xl/chartsheets/c.xml", "<chartsheet/>"},
             {"xl/worksheets/one.xml", R"(<worksheet><sheetData><row r="1"><c t="str"><v>first</v></c></row></sheetData></worksheet>)"},
             {"xl/worksheets/two.xml", R"(<worksheet><sheetData><row r="1"><c t="b"><v>1</v></c></row></sheetData></worksheet>)"}};
  EXPECT_EQ(extract_text(kXlsx, workbook(b)), "Sheet: Two\n1: TRUE\nSheet: One\n1: first");

  b.parts[1].second = "<worksheet><sheetData><row></worksheet>";
  EXPECT_EQ(extract_text(kXlsx, workbook(b)), std::unexpected(ExtractError::Unreadable));
  EXPECT_EQ(extract_text(kXlsx, make_zip({{"xl/other.xml", "<x/>"}})), std::unexpected(ExtractError::Unreadable));
  Book empty;
  empty.sheets_xml = R"(<sheet name="Chart" r:id="c"/>)";
  EXPECT_EQ(extract_text(kXlsx, workbook(empty)), std::unexpected(ExtractError::Empty));
}

TEST(ExtractXlsx, LongSheetsStopAtTheRowLimit) {
  std::string rows;
  for (std::uint64_t r = 1; r <= MAX_SHEET_ROWS + 1; ++r)
    rows += "<row r=\"" + std::to_string(r) + "\"><c><v>" + std::to_string(r % 7) + "</v></c></row>";
  Book b;
  b.sheets_xml = R"(<sheet name="Big" r:id="r1"/><sheet name="After" r:id="r2"/>)";
  b.rels = R"(<Relationship Id="r1" Type="http://x/worksheet" Target="worksheets/big.xml"/>)"
           R"(<Relationship Id="r2" Type="http://x/worksheet" Target="worksheets/after.xml"/>)";
  b.parts = {{"xl/worksheets/big.xml", "<worksheet><sheetData>" + rows + "</sheetData></worksheet>"},
             {"xl/worksheets/after.xml", R"(<worksheet><sheetData><row><c><v>5</v></c></row></sheetData></worksheet>)"}};
  auto raw = extract_xlsx(workbook(b));
  ASSERT_TRUE(raw.has_value());
  EXPECT_NE(raw->find("20000: 1\nRows from 20001 on not read\nSheet: After\n1: 5\n"), std::string::npos);
  EXPECT_EQ(raw->find("20001:"), std::string::npos);
}

TEST(ExtractXlsx, RawTextPastTheSoftLimitEndsTheSheetAndTheBook) {
  // Three rows of 300,000 letters that do not compress beyond the ratio limit.
  std::string rows;
  std::uint32_t state = 11;
  for (int r = 1; r <= 4; ++r) {
    std::string cell(300'000, 'a');
    for (char& c : cell) c = static_cast<char>('a' + ((state = state * 1103515245u + 12345u) >> 16) % 26);
    rows += "<row r=\"" + std::to_string(r) + "\"><c t=\"inlineStr\"><is><t>" + cell + "</t></is></c></row>";
  }
  Book b;
  b.sheets_xml = R"(<sheet name="Big" r:id="r1"/><sheet name="Next" r:id="r2"/><sheet name="Last" r:id="r2"/>)";
  b.rels = R"(<Relationship Id="r1" Type="http://x/worksheet" Target="worksheets/big.xml"/>)"
           R"(<Relationship Id="r2" Type="http://x/worksheet" Target="worksheets/next.xml"/>)";
  b.parts = {{"xl/worksheets/big.xml", "<worksheet><sheetData>" + rows + "</sheetData></worksheet>"},
             {"xl/worksheets/next.xml", R"(<worksheet><sheetData><row><c><v>5</v></c></row></sheetData></worksheet>)"}};
  auto raw = extract_xlsx(workbook(b));
  ASSERT_TRUE(raw.has_value());
  EXPECT_TRUE(raw->ends_with("\nRows after 3 not read\nSheets from Next on not read\n"));
  EXPECT_EQ(raw->find("4: "), std::string::npos);
}

}  // namespace
}  // namespace rux::extract
