// Reading Office Open XML packages: the ZIP archive in memory with its size limits,
// parts, relationships, an XML pull reader, and the text and table handling that the
// word-processing, presentation and spreadsheet extractors share.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "extract/extract.hpp"

struct zip;
struct XML_ParserStruct;

namespace rux::extract {

class OfficeArchive {
 public:
  OfficeArchive(zip* archive, std::string_view data) : archive_(archive), data_(data) {}
  ~OfficeArchive();
  OfficeArchive(OfficeArchive&&) noexcept;
  OfficeArchive(const OfficeArchive&) = delete;
  OfficeArchive& operator=(const OfficeArchive&) = delete;
  OfficeArchive& operator=(OfficeArchive&&) = delete;

  zip* archive() const noexcept { return archive_; }
  // Decompressed bytes handed out of this package so far.
  std::uint64_t bytes_read = 0;

 private:
  zip* archive_;
  std::string_view data_;
};

struct NotFound {};
using PartRead = std::variant<std::string, NotFound, ExtractError>;

struct Relationship {
  std::string id;
  std::string type;
  std::string path;  // the target part's name inside the package
};

[[nodiscard]] std::expected<OfficeArchive, ExtractError> open_archive(std::string_view data);
// The archive reads `data` where it lies: a temporary would be gone before the first read.
std::expected<OfficeArchive, ExtractError> open_archive(std::string&& data) = delete;
[[nodiscard]] PartRead read_part(OfficeArchive& archive, std::string_view name);
// A part the format cannot do without: a missing one is `Unreadable`.
[[nodiscard]] std::expected<std::string, ExtractError> read_main_part(OfficeArchive& archive, std::string_view name);
[[nodiscard]] std::expected<std::vector<Relationship>, ExtractError> read_relationships(OfficeArchive& archive,
                                                                                      std::string_view part);
// Every entry name of the package, in archive order.
[[nodiscard]] std::vector<std::string> entry_names(const OfficeArchive& archive);
[[nodiscard]] bool rel_type_is(std::string_view type, std::string_view name);
[[nodiscard]] std::string_view local_name(std::string_view qualified);

// ----- XML pull reader --------------------------------------------------------------------

struct XmlEvent {
  enum class Kind : std::uint8_t { Start, End, Empty, Text };
  Kind kind = Kind::Text;
  std::string name;                                        // element events
  std::vector<std::pair<std::string, std::string>> attrs;  // start and empty
  std::string text;                                        // text events, decoded
};

// Pull reader over one XML document held in memory: `next` gives one event at a time
// (empty elements as their own kind), nothing at the end or after an error.
class XmlPull {
 public:
  explicit XmlPull(std::string_view data);
  ~XmlPull();
  XmlPull(const XmlPull&) = delete;
  XmlPull& operator=(const XmlPull&) = delete;

  [[nodiscard]] const XmlEvent* next();
  [[nodiscard]] bool failed() const noexcept { return failed_; }

  // Used by the parser's callbacks.
  void push(XmlEvent event);
  std::deque<XmlEvent> pending;
  std::vector<bool> empty_stack;
  bool in_cdata = false;
  std::string_view data;
  XML_ParserStruct* parser = nullptr;

 private:
  XmlEvent current_;
  bool started_ = false;
  bool finished_ = false;
  bool failed_ = false;
};

[[nodiscard]] std::optional<std::string> prefixed_id(const XmlEvent& element);
[[nodiscard]] std::optional<std::string> attribute(const XmlEvent& element, std::string_view name);
void append_text_event(const XmlEvent& event, std::string& target);

using TableStack = std::vector<std::uint64_t>;
void table_row_start(TableStack& stack, std::string& out);
void table_cell_start(TableStack& stack, std::string& out);
void table_row_end(TableStack& stack, std::string& out);
void line_break(TableStack& stack, std::string& out);

// Decimal digits with an optional leading "+", within the type's range.
template <class T>
[[nodiscard]] std::optional<T> parse_unsigned(std::string_view text);

}  // namespace rux::extract
