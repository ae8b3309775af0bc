#include "extract/extract.hpp"

#include <gtest/gtest.h>

#include "extract/office.hpp"
#include "extract/testing/zip_builder.hpp"

namespace rux::extract {
namespace {

using testing::Entry;
using testing::make_zip;

constexpr std::string_view kDocx = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
constexpr std::string_view kPptx = "application/vnd.openxmlformats-officedocument.presentationml.presentation";

TEST(ExtractText, DispatchComparesTheWholeTypeExactly) {
  const std::string html = "<p>Hello</p>";
  struct Case {
    std::string_view mime;
    std::string_view data;
    ExtractResult expected;
  } cases[] = {
      {"text/html", html, "Hello"},
      {"text/html; charset=utf-8", html, "<p>Hello</p>"},  // parameters are not stripped
      {"TEXT/HTML", html, std::unexpected(ExtractError::Unsupported)},
      {"Text/plain", "x", std::unexpected(ExtractError::Unsupported)},
      {"text/csv", "a,b", "a,b"},
      {"text/markdown", "# T", "# T"},
      {"application/x-ipynb+json", "{}", "{}"},
      {"image/svg+xml", "<svg/>", "<svg/>"},
      {"application/octet-stream", "x", std::unexpected(ExtractError::Unsupported)},
      {"text/plain", "a\xff" "b", "a\xEF\xBF\xBD" "b"},
      {"text/plain", " \r\n \n\t", std::unexpected(ExtractError::Empty)},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_text(c.mime, c.data), c.expected) << c.mime << " " << c.data;
}

TEST(ExtractText, MarkupIsStripped) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a<script>x='<b>'</script>b", "a b"},
      {"a<SCRIPT>x</script>b", "a b"},
      {"a<scripts>x</scripts>b", "a b"},  // a prefix test
      {"a<style>p{}</STYLE>b", "a b"},
      {"a<script>never closed", "a"},
      {"a<b never closed", "a"},
      {"&amp;lt; &#169; &nbsp;&quot;&apos;&#39;&gt;", "&lt; &#169;  \"''>"},
      {"<!-- c -->x<br/>y", " x y"},
  };
  for (const auto& [html, text] : cases) EXPECT_EQ(strip_html(html), text) << html;
}

TEST(ExtractText, NormalisingCollapsesWhiteSpaceAndCapsTheLength) {
  EXPECT_EQ(normalise_text("  a \t b \r\n\r\n c "), "a b\nc");
  EXPECT_EQ(normalise_text("x\u00A0\u2003y\r\nz"), "x y\nz");
  const std::string full(MAX_TEXT_CHARS, 'a');
  EXPECT_EQ(normalise_text(full + "\nnext"), full);
  EXPECT_EQ(normalise_text(full + "b"), full);
  const std::string wide(MAX_TEXT_CHARS + 5, 'x');
  const std::string accented = "é" + std::string(MAX_TEXT_CHARS, 'e');
  EXPECT_EQ(normalise_text(accented)->size(), MAX_TEXT_CHARS + 1);  // characters, not bytes
  EXPECT_EQ(normalise_text("\n \n"), std::unexpected(ExtractError::Empty));
}

// ----- Packages ---------------------------------------------------------------------------

std::string document_xml(std::string_view body) {
  return R"(<?xml version="1.0"?><w:document xmlns:w="urn:w"><w:body>)" + std::string(body) +
         "</w:body></w:document>";
}

std::string docx(std::string_view body) { return make_zip({{"word/document.xml", document_xml(body)}}); }

TEST(ExtractDocx, ParagraphsTablesAndBreaks) {
  const std::pair<std::string, std::string> cases[] = {
      {"<w:p><w:r><w:t>Hello</w:t><w:tab/><w:t>world</w:t></w:r></w:p><w:p><w:r><w:t>Next</w:t></w:r></w:p>",
       "Hello world\nNext"},
      {"<w:tbl><w:tr><w:tc><w:p><w:r><w:t>A</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>B</w:t></w:r></w:p></w:tc>"
       "</w:tr></w:tbl>",
       "A | B"},
      {"<w:tbl><w:tr><w:tc><w:p><w:r><w:t>one</w:t></w:r></w:p><w:p><w:r><w:t>two</w:t></w:r></w:p></w:tc>"
       "<w:tc><w:tbl><w:tr><w:tc><w:p><w:r><w:t>in</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>ner</w:t></w:r></w:p>"
       "</w:tc></w:tr></w:tbl></w:tc></w:tr></w:tbl><w:p><w:r><w:t>after</w:t></w:r></w:p>",
       "one two | in | ner\nafter"},
      {"<w:p><w:r><w:t>a&amp;b&#233;</w:t><w:br/><w:delText>gone</w:delText><w:instrText>PAGE</w:instrText>"
       "<w:t><![CDATA[hidden]]>c</w:t></w:r></w:p>",
       "a&bé\nc"},
  };
  for (const auto& [body, text] : cases) EXPECT_EQ(extract_text(kDocx, docx(body)), text) << body;
}

TEST(ExtractDocx, BrokenPackagesAreUnreadable) {
  const std::string broken_xml = make_zip({{"word/document.xml", document_xml("<w:p><w:t>x</w:p>")}});
  const std::string missing = make_zip({{"word/other.xml", document_xml("")}});
  const std::string encrypted = make_zip({{"word/document.xml", document_xml("<w:p/>"), true}});
  for (const std::string& data : {broken_xml, missing, encrypted, std::string("not a zip at all")})
    EXPECT_EQ(extract_text(kDocx, data), std::unexpected(ExtractError::Unreadable));
}

TEST(ExtractDocx, ArchiveLimits) {
  std::vector<Entry> entries{{"word/document.xml", document_xml("<w:p><w:r><w:t>ok</w:t></w:r></w:p>")}};
  for (int i = 1; i < 2000; ++i) entries.push_back({"e/" + std::to_string(i), ""});
  EXPECT_EQ(extract_text(kDocx, make_zip(entries)), "ok");  // exactly 2,000 entries
  entries.push_back({"e/last", ""});
  EXPECT_EQ(extract_text(kDocx, make_zip(entries)), std::unexpected(ExtractError::TooLarge));

  // A part that expands far beyond its compressed size is refused before it is read.
  const std::string bomb = document_xml("<w:p>" + std::string(1 << 20, ' ') + "</w:p>");
  EXPECT_EQ(extract_text(kDocx, make_zip({{"word/document.xml", bomb}})), std::unexpected(ExtractError::TooLarge));
}

TEST(ExtractPackage, RelationshipTargetsResolveAgainstThePartsFolder) {
  const std::string rels =
      R"(<Relationships xmlns="urn:r">)"
      R"(<Relationship Id="r1" Type="http://x/notesSlide" Target="../notesSlides/notesSlide1.xml"/>)"
      R"(<Relationship Id="r2" Type="t" Target="/ppt/media/a.png"/>)"
      R"(<Relationship Id="r3" Type="t" Target="http://example.com" TargetMode="External"/>)"
      R"(<Relationship Id="r4" Type="t"/>)"
      R"(<Relationship Id="r5" Type="t" Target="./x/../y.xml"/></Relationships>)";
  const std::string zip = make_zip({{"ppt/slides/_rels/slide1.xml.rels", rels}});
  auto archive = open_archive(zip);
  ASSERT_TRUE(archive.has_value());
  auto read = read_relationships(*archive, "ppt/slides/slide1.xml");
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->size(), 3u);
  EXPECT_EQ((*read)[0].path, "ppt/notesSlides/notesSlide1.xml");
  EXPECT_TRUE(rel_type_is((*read)[0].type, "notesSlide"));
  EXPECT_EQ((*read)[1].path, "ppt/media/a.png");
  EXPECT_EQ((*read)[2].path, "ppt/slides/y.xml");
  EXPECT_TRUE(read_relationships(*archive, "root.xml")->empty());  // no relationships part
}

std::string slide(std::string_view shapes) {
  return R"(<p:sld xmlns:p="urn:p" xmlns:a="urn:a"><p:cSld><p:spTree>)" + std::string(shapes) +
         "</p:spTree></p:cSld></p:sld>";
}
std::string shape(std::string_view placeholder, std::string_view text) {
  return "<p:sp><p:nvSpPr>" + std::string(placeholder) + "</p:nvSpPr><p:txBody><a:p><a:r><a:t>" + std::string(text) +
         "</a:t></a:r></a:p></p:txBody></p:sp>";
}

TEST(ExtractPptx, SlidesInListOrderWithNotesAndWithoutFooters) {
  const std::string presentation =
      R"(<p:presentation xmlns:p="urn:p" xmlns:r="urn:r"><p:sldIdLst>)"
      R"(<p:sldId id="256" r:id="rA"/><p:sldId id="257" r:id="rB"/><p:sldId id="258" r:id="rC"/>)"
      R"(</p:sldIdLst></p:presentation>)";
  const std::string rels =
      R"(<Relationships><Relationship Id="rA" Type="s" Target="slides/slide9.xml"/>)"
      R"(<Relationship Id="rB" Type="s" Target="slides/missing.xml"/>)"
      R"(<Relationship Id="rC" Type="s" Target="slides/slide1.xml"/></Relationships>)";
  const std::string first = slide(shape(R"(<p:nvPr><p:ph type="title"/></p:nvPr>)", "Title") +
                                  shape(R"(<p:nvPr><p:ph type="ftr"/></p:nvPr>)", "Footer") +
                                  shape(R"(<p:nvPr><p:ph type="sldNum"/></p:nvPr>)", "7") +
                                  shape(R"(<p:nvPr><p:ph/></p:nvPr>)", "Object"));
  const std::string notes_rels =
      R"(<Relationships><Relationship Id="n" Type="http://x/notesSlide" Target="../notesSlides/n1.xml"/></Relationships>)";
  const std::string notes = slide(shape(R"(<p:nvPr><p:ph type="sldImg"/></p:nvPr>)", "image") +
                                  shape(R"(<p:nvPr><p:ph type="body"/></p:nvPr>)", "Speak slowly"));
  const std::string last = slide(shape("", "Plain") + "<p:graphicFrame><a:tbl><a:tr><a:tc><a:txBody><a:p><a:r>"
                                 "<a:t>x</a:t></a:r></a:p></a:txBody></a:tc><a:tc><a:txBody><a:p><a:r><a:t>y</a:t>"
                                 "</a:r></a:p></a:txBody></a:tc></a:tr></a:tbl></p:graphicFrame>");
  const std::string data = make_zip({{"ppt/presentation.xml", presentation},
                                     {"ppt/_rels/presentation.xml.rels", rels},
                                     {"ppt/slides/slide9.xml", first},
                                     {"ppt/slides/_rels/slide9.xml.rels", notes_rels},
                                     {"ppt/notesSlides/n1.xml", notes},
                                     {"ppt/slides/slide1.xml", last}});
  EXPECT_EQ(extract_text(kPptx, data), "Slide 1\nTitle\nObject\nNotes:\nSpeak slowly\nSlide 3\nPlain\nx | y");
}

TEST(ExtractPptx, WithoutAPresentationPartSlidesAreTakenByNumber) {
  const std::string data = make_zip({{"ppt/slides/slide10.xml", slide(shape("", "ten"))},
                                     {"ppt/slides/slide2.xml", slide(shape("", "two"))},
                                     {"ppt/slides/slide.xml", slide(shape("", "none"))},
                                     {"ppt/slides/slideA.xml", slide(shape("", "letter"))},
                                     {"ppt/slides/slide+03.xml", slide(shape("", "three"))}});
  EXPECT_EQ(extract_text(kPptx, data), "Slide 1\ntwo\nSlide 2\nthree\nSlide 3\nten");
  EXPECT_EQ(extract_text(kPptx, make_zip({{"ppt/other.xml", "<x/>"}})), std::unexpected(ExtractError::Empty));
}

TEST(ExtractPptx, LongPresentationsAreCutBeforeASlide) {
  // Letters that do not compress beyond the ratio limit.
  std::string big(SOFT_OUTPUT_BYTES, 'a');
  std::uint32_t state = 7;
  for (char& c : big) c = static_cast<char>('a' + ((state = state * 1103515245u + 12345u) >> 16) % 26);
  const std::string data = make_zip({{"ppt/slides/slide1.xml", slide(shape("", big))},
                                     {"ppt/slides/slide2.xml", slide(shape("", "late"))}});
  auto text = extract_pptx(data);
  ASSERT_TRUE(text.has_value());
  EXPECT_TRUE(text->ends_with(big + "\n\nSlides from 2 on not read\n"));
}

// A one-page PDF written by hand, with its cross-reference offsets computed.
std::string tiny_pdf(std::string_view words) {
  const std::string stream = "BT /F1 24 Tf 72 720 Td (" + std::string(words) + ") Tj ET";
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t o : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

TEST(ExtractPdf, ReadsPageTextAndRefusesWhatIsNotAPdf) {
  auto text = extract_text("application/pdf", tiny_pdf("Quarterly results"));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "Quarterly results");
  EXPECT_EQ(extract_text("application/pdf", "%PDF-1.4 nothing else"), std::unexpected(ExtractError::Unreadable));
}

}  // namespace
}  // namespace rux::extract
