// Spreadsheet pieces shared by the spreadsheet extractor and its tests: shared strings,
// cell styles and how a cell's number is shown.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extract/extract.hpp"

namespace rux::extract {

inline constexpr std::uint64_t MAX_SHEET_ROWS = 20'000;
inline constexpr std::uint32_t MAX_COLUMN = 256;

struct SharedStrings {
  std::string buffer;
  std::vector<std::uint64_t> ends;  // string i runs from ends[i-1] (or 0) to ends[i]
  [[nodiscard]] std::optional<std::string_view> at(std::uint64_t index) const;
};

struct FormatClass {
  enum class Kind : std::uint8_t { Plain, Percent, DateTime };
  Kind kind = Kind::Plain;
  bool date = false;
  bool time = false;
  bool seconds = false;
  bool elapsed_hours = false;
  friend bool operator==(const FormatClass&, const FormatClass&) = default;
};
using CellFormats = std::vector<FormatClass>;

struct Cell {
  std::string reference;
  std::uint32_t column = 0;  // 1 is "A"
  std::optional<std::string> type;
  std::uint64_t style = 0;
  std::string value;
  std::string formula;
  std::optional<std::string> shared_index;
};

[[nodiscard]] std::expected<SharedStrings, ExtractError> read_shared_strings(std::string_view part);
[[nodiscard]] std::expected<CellFormats, ExtractError> read_styles(std::string_view part);
[[nodiscard]] FormatClass classify_format_code(std::string_view code);
[[nodiscard]] std::optional<std::uint32_t> column_from_ref(std::string_view reference);
[[nodiscard]] std::string format_cell(const Cell& cell, const SharedStrings& strings, const CellFormats& formats,
                                      bool date1904);

}  // namespace rux::extract
