// Text extraction: the plain text of an uploaded file, for the full-text index.
//
// `extract_text` dispatches on the whole MIME type, compared exactly: web pages lose
// their markup, PDF documents go through the PDF reader, the three Office Open XML
// formats are read from their packages, and a set of text types is decoded as UTF-8.
// Every kind then goes through `normalise_text`: white space collapsed, empty lines
// dropped, at most 200,000 characters. Pure functions of their arguments.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace rux::extract {

enum class ExtractError : std::uint8_t {
  Unsupported = 0,  // no extractor for the MIME type
  Unreadable = 1,   // not an archive, a missing main part, an XML error, a PDF failure
  TooLarge = 2,     // an archive limit was hit
  Empty = 3,        // nothing but white space
};

inline constexpr std::uint64_t MAX_ARCHIVE_ENTRIES = 2'000;
inline constexpr std::uint64_t MAX_PART_BYTES = 33'554'432;
inline constexpr std::uint64_t MAX_COMPRESSION_RATIO = 100;
inline constexpr std::uint64_t MAX_ARCHIVE_BYTES = 67'108'864;
inline constexpr std::size_t SOFT_OUTPUT_BYTES = 800'000;
inline constexpr std::size_t MAX_TEXT_CHARS = 200'000;

using ExtractResult = std::expected<std::string, ExtractError>;

// Blocking, CPU-bound. On success the text is not empty, has no empty line and at most
// MAX_TEXT_CHARS characters.
[[nodiscard]] ExtractResult extract_text(std::string_view mime_type, std::string_view data);

// Lines split at "\n" (a "\r" before it belongs to the break), white-space runs joined
// by single spaces, empty lines dropped, cut at MAX_TEXT_CHARS characters.
[[nodiscard]] ExtractResult normalise_text(std::string_view raw);
// Markup removed: tags become one space, script and style elements with their content
// one space, and the common character references are decoded.
[[nodiscard]] std::string strip_html(std::string_view bytes);

// The raw text of each format, before normalising.
[[nodiscard]] ExtractResult extract_docx(std::string_view data);
[[nodiscard]] ExtractResult extract_pptx(std::string_view data);
[[nodiscard]] ExtractResult extract_xlsx(std::string_view data);
[[nodiscard]] ExtractResult extract_pdf(std::string_view data);

}  // namespace rux::extract
