#include "extract/xlsx.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>

#include <fmt/format.h>

#include "base/unicode_text.hpp"
#include "extract/office.hpp"

namespace rux::extract {

std::optional<std::string_view> SharedStrings::at(std::uint64_t index) const {
  if (index >= ends.size()) return std::nullopt;
  const std::uint64_t start = index == 0 ? 0 : ends[index - 1];
  return std::string_view(buffer).substr(start, ends[index] - start);
}

std::expected<SharedStrings, ExtractError> read_shared_strings(std::string_view part) {
  SharedStrings strings;
  bool in_text = false;
  bool in_phonetic = false;
  XmlPull xml(part);
  while (const XmlEvent* e = xml.next()) {
    const std::string_view name = local_name(e->name);
    switch (e->kind) {
      case XmlEvent::Kind::Start:
        if (name == "rPh") in_phonetic = true;
        else if (name == "t") in_text = !in_phonetic;
        break;
      case XmlEvent::Kind::End:
        if (name == "rPh") in_phonetic = false;
        else if (name == "t") in_text = false;
        else if (name == "si") strings.ends.push_back(strings.buffer.size());
        break;
      case XmlEvent::Kind::Empty:
        if (name == "si") strings.ends.push_back(strings.buffer.size());
        break;
      case XmlEvent::Kind::Text:
        if (in_text) append_text_event(*e, strings.buffer);
        break;
    }
  }
  if (xml.failed()) return std::unexpected(ExtractError::Unreadable);
  return strings;
}

namespace {

FormatClass date_time(bool date, bool time, bool seconds, bool elapsed) {
  return {FormatClass::Kind::DateTime, date, time, seconds, elapsed};
}

FormatClass built_in_format(std::uint32_t id) {
  switch (id) {
    case 9: case 10: return {FormatClass::Kind::Percent};
    case 14: case 15: case 16: case 17: return date_time(true, false, false, false);
    case 18: case 20: return date_time(false, true, false, false);
    case 19: case 21: case 45: case 47: return date_time(false, true, true, false);
    case 22: return date_time(true, true, false, false);
    case 46: return date_time(false, true, true, true);
    default: return {};
  }
}

}  // namespace

std::expected<CellFormats, ExtractError> read_styles(std::string_view part) {
  std::vector<std::uint32_t> ids;
  std::map<std::uint32_t, FormatClass> custom;
  bool in_cell_formats = false;
  XmlPull xml(part);
  while (const XmlEvent* e = xml.next()) {
    const std::string_view name = local_name(e->name);
    const bool opens = e->kind == XmlEvent::Kind::Start || e->kind == XmlEvent::Kind::Empty;
    if (e->kind == XmlEvent::Kind::Start && name == "cellXfs") in_cell_formats = true;
    if (e->kind == XmlEvent::Kind::End && name == "cellXfs") in_cell_formats = false;
    if (opens && name == "xf" && in_cell_formats) {
      const auto id = attribute(*e, "numFmtId");
      ids.push_back(id ? parse_unsigned<std::uint32_t>(*id).value_or(0) : 0);
    }
    if (opens && name == "numFmt") {
      const auto id = attribute(*e, "numFmtId");
      const auto code = attribute(*e, "formatCode");
      const auto number = id ? parse_unsigned<std::uint32_t>(*id) : std::nullopt;
      if (number && code) custom.insert_or_assign(*number, classify_format_code(*code));
    }
  }
  if (xml.failed()) return std::unexpected(ExtractError::Unreadable);
  CellFormats formats;
  for (std::uint32_t id : ids) {
    auto it = custom.find(id);
    formats.push_back(it != custom.end() ? it->second : built_in_format(id));
  }
  return formats;
}

FormatClass classify_format_code(std::string_view code) {
  bool percent = false, date = false, hours = false, seconds = false, elapsed = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == ';') break;
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    if (c == '"') {
      const std::size_t close = code.find('"', i + 1);
      if (close == std::string_view::npos) break;
      i = close;
    } else if (c == '*' || c == '_' || c == '\\') {
      ++i;
    } else if (c == '%') {
      percent = true;
    } else if (c == '[') {
      const std::size_t close = code.find(']', i + 1);
      const std::size_t end = close == std::string_view::npos ? code.size() : close;
      std::string inner(code.substr(i + 1, end - i - 1));
      for (char& ch : inner)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
      if (!inner.empty() && inner.find_first_not_of("hms") == std::string::npos) {
        elapsed = true;
        if (inner.find('h') != std::string::npos) hours = true;
        if (inner.find('s') != std::string::npos) seconds = true;
      }
      i = end;
    } else if (lower == 'd' || lower == 'y') {
      date = true;
    } else if (lower == 'h') {
      hours = true;
    } else if (lower == 's') {
      seconds = true;
    }
  }
  if (hours || seconds) return date_time(date, true, seconds, elapsed && !date);
  if (date || elapsed) return date_time(date, elapsed, false, elapsed && !date);
  return percent ? FormatClass{FormatClass::Kind::Percent} : FormatClass{};
}

std::optional<std::uint32_t> column_from_ref(std::string_view reference) {
  std::uint32_t column = 0;
  std::size_t letters = 0;
  for (char c : reference) {
    const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    if (upper < 'A' || upper > 'Z') break;
    column = column * 26 + static_cast<std::uint32_t>(upper - 'A' + 1);
    ++letters;
    if (letters > 3) return std::nullopt;
  }
  if (letters == 0) return std::nullopt;
  return column;
}

namespace {

std::string column_letters(std::uint32_t column) {
  std::string out;
  while (column > 0) {
    const std::uint32_t r = (column - 1) % 26;
    out.insert(out.begin(), static_cast<char>('A' + r));
    column = (column - 1) / 26;
  }
  return out;
}

std::optional<double> read_double(std::string_view text) {
  text = trim_white_space(text);
  if (text.empty()) return std::nullopt;
  double v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
  return v;
}

std::string format_percent(const std::string& written, double v) {
  if (!std::isfinite(v)) return written;
  // Shortest round-trip digits, without an exponent.
  std::string digits = fmt::format("{}", std::fabs(v));
  if (digits.find_first_of("eE") != std::string::npos) digits = fmt::format("{:f}", std::fabs(v));
  if (digits.find_first_of("eE") != std::string::npos) return written;
  const std::size_t dot = digits.find('.');
  std::string integer = digits.substr(0, dot);
  std::string fraction = dot == std::string::npos ? "" : digits.substr(dot + 1);
  while (fraction.size() < 2) fraction += '0';
  std::string percent = integer + fraction.substr(0, 2);
  const std::size_t nz = percent.find_first_not_of('0');
  percent = nz == std::string::npos ? "0" : percent.substr(nz);
  std::string rest = fraction.substr(2);
  while (!rest.empty() && rest.back() == '0') rest.pop_back();
  std::string out = std::signbit(v) && v != 0 ? "-" : "";
  out += percent;
  if (!rest.empty()) out += "." + rest;
  out += '%';
  return out;
}

// Days since 1970-01-01 to a proleptic Gregorian date.
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

std::string format_date_time(const std::string& written, double v, const FormatClass& f, bool date1904) {
  if (!(v >= 0 && v <= 2'958'466)) return written;
  const auto total = static_cast<std::int64_t>(std::llround(v * 86400.0));
  std::string out;
  if (f.date) {
    // 1899-12-30 is 25,569 days before the Unix epoch; 1904-01-01 is 24,107.
    std::int64_t days;
    if (date1904) {
      days = -24107 + total / 86400;
    } else if (total >= 5'184'000 && total < 5'270'400) {
      out = "1900-02-29";
      days = 0;
    } else {
      days = -25569 + total / 86400 + (total < 5'184'000 ? 1 : 0);
    }
    if (out.empty()) {
      std::int64_t y;
      unsigned m, d;
      civil_from_days(days, y, m, d);
      out = fmt::format("{:04}-{:02}-{:02}", y, m, d);
    }
    if (f.time) out += ' ';
  }
  if (f.time) {
    const std::int64_t in_day = total % 86400;
    const std::int64_t hours = (f.elapsed_hours ? total : in_day) / 3600;
    const std::int64_t minutes = in_day / 60 % 60;
    out += fmt::format("{:02}:{:02}", hours, minutes);
    if (f.seconds) out += fmt::format(":{:02}", in_day % 60);
  }
  return out;
}

}  // namespace

std::string format_cell(const Cell& cell, const SharedStrings& strings, const CellFormats& formats, bool date1904) {
  if (cell.type && cell.type->size() == 1) {
    const char t = (*cell.type)[0];
    if (t == 'b') {
      const std::string_view v = trim_white_space(cell.value);
      return v == "0" ? "FALSE" : v == "1" ? "TRUE" : std::string(v);
    }
    if (t == 's') {
      const auto index = parse_unsigned<std::uint64_t>(trim_white_space(cell.value));
      if (!index) return {};
      return std::string(strings.at(*index).value_or(""));
    }
    if (t != 'n') return cell.value;
  } else if (cell.type) {
    return cell.value;
  }
  if (cell.style >= formats.size()) return cell.value;
  const FormatClass& f = formats[cell.style];
  if (f.kind == FormatClass::Kind::Plain) return cell.value;
  const auto v = read_double(cell.value);
  if (!v) return cell.value;
  if (f.kind == FormatClass::Kind::Percent) return format_percent(cell.value, *v);
  return format_date_time(cell.value, *v, f, date1904);
}

// ----- The workbook -----------------------------------------------------------------------

namespace {

struct SheetRef {
  std::string name;
  std::string rel_id;
};

struct SharedFormula {
  std::string formula;
  std::string reference;
};

enum class Target { None, Value, Formula };

// Walks one worksheet, appending its rows to `out`. False on an XML error.
bool walk_sheet(std::string_view part, const SharedStrings& strings, const CellFormats& formats, bool date1904,
                std::string& out) {
  std::map<std::string, SharedFormula> shared;
  std::optional<Cell> cell;
  std::uint32_t row_number = 0;
  std::uint32_t current_column = 0;
  bool in_inline = false, in_phonetic = false;
  Target target = Target::None;
  std::vector<std::pair<std::uint32_t, std::string>> row;
  std::uint64_t rows_written = 0;

  XmlPull xml(part);
  while (const XmlEvent* e = xml.next()) {
    const std::string_view name = local_name(e->name);
    if (e->kind == XmlEvent::Kind::Start || e->kind == XmlEvent::Kind::Empty) {
      const bool start = e->kind == XmlEvent::Kind::Start;
      if (start && name == "row") {
        const auto r = attribute(*e, "r");
        const auto n = r ? parse_unsigned<std::uint32_t>(*r) : std::nullopt;
        row_number = n ? *n : (row_number == UINT32_MAX ? row_number : row_number + 1);
        row.clear();
        current_column = 0;
      } else if (name == "c") {
        const auto r = attribute(*e, "r");
        const auto from_ref = r ? column_from_ref(*r) : std::nullopt;
        const std::uint32_t column = from_ref ? *from_ref : current_column + 1;
        current_column = column;
        if (start) {
          Cell c;
          c.column = column;
          c.reference = r ? *r : column_letters(column) + std::to_string(row_number);
          c.type = attribute(*e, "t");
          const auto s = attribute(*e, "s");
          c.style = s ? parse_unsigned<std::uint64_t>(*s).value_or(0) : 0;
          cell = std::move(c);
        }
      } else if (start && name == "v") {
        target = Target::Value;
      } else if (name == "f") {
        if (start) target = Target::Formula;
        if (cell) {
          const auto t = attribute(*e, "t");
          cell->shared_index = t == "shared" ? attribute(*e, "si") : std::nullopt;
        }
      } else if (start && name == "is") {
        in_inline = true;
      } else if (start && name == "rPh") {
        in_phonetic = true;
      } else if (start && name == "t" && in_inline && !in_phonetic) {
        target = Target::Value;
      }
      continue;
    }
    if (e->kind == XmlEvent::Kind::Text) {
      if (cell && target == Target::Value) append_text_event(*e, cell->value);
      if (cell && target == Target::Formula) append_text_event(*e, cell->formula);
      continue;
    }
    // End events.
    if (name == "v" || name == "f" || name == "t") {
      target = Target::None;
    } else if (name == "is") {
      in_inline = false;
    } else if (name == "rPh") {
      in_phonetic = false;
    } else if (name == "c" && cell) {
      Cell c = std::move(*cell);
      cell.reset();
      if (c.shared_index) {
        if (!c.formula.empty()) {
          shared.insert_or_assign(*c.shared_index, SharedFormula{c.formula, c.reference});
        } else if (auto it = shared.find(*c.shared_index); it != shared.end()) {
          c.formula = it->second.formula + " shared from " + it->second.reference;
        }
      }
      if (c.column > MAX_COLUMN) continue;
      std::string shown = format_cell(c, strings, formats, date1904);
      if (!c.formula.empty()) shown = shown.empty() ? "(=" + c.formula + ")" : shown + " (=" + c.formula + ")";
      if (shown.empty()) continue;
      row.emplace_back(c.column, std::move(shown));
    } else if (name == "row") {
      if (!row.empty()) {
        if (rows_written >= MAX_SHEET_ROWS) {
          out += "Rows from " + std::to_string(row_number) + " on not read\n";
          return true;
        }
        std::stable_sort(row.begin(), row.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        out += std::to_string(row_number) + ":";
        std::size_t next = 0;
        for (std::uint32_t col = 1; col <= row.back().first; ++col) {
          out += col == 1 ? " " : " | ";
          while (next < row.size() && row[next].first == col) {
            out += row[next].second;
            ++next;
          }
        }
        out += '\n';
        ++rows_written;
      }
      if (out.size() >= SOFT_OUTPUT_BYTES) {
        out += "Rows after " + std::to_string(row_number) + " not read\n";
        return true;
      }
    }
  }
  return !xml.failed();
}

template <class Read>
std::expected<void, ExtractError> read_optional_part(OfficeArchive& archive, const std::vector<Relationship>& rels,
                                                     std::string_view type, std::string_view fallback, Read read) {
  auto it = std::find_if(rels.begin(), rels.end(), [&](const Relationship& r) { return rel_type_is(r.type, type); });
  PartRead part = read_part(archive, it != rels.end() ? std::string_view(it->path) : fallback);
  if (auto* error = std::get_if<ExtractError>(&part)) return std::unexpected(*error);
  if (std::holds_alternative<NotFound>(part)) return {};
  return read(std::get<std::string>(part));
}

}  // namespace

ExtractResult extract_xlsx(std::string_view data) {
  auto archive = open_archive(data);
  if (!archive) return std::unexpected(archive.error());
  auto workbook = read_main_part(*archive, "xl/workbook.xml");
  if (!workbook) return std::unexpected(workbook.error());

  bool date1904 = false;
  std::vector<SheetRef> sheets;
  {
    XmlPull xml(*workbook);
    while (const XmlEvent* e = xml.next()) {
      if (e->kind != XmlEvent::Kind::Start && e->kind != XmlEvent::Kind::Empty) continue;
      const std::string_view name = local_name(e->name);
      if (name == "workbookPr") {
        const auto flag = attribute(*e, "date1904");
        date1904 = flag == "true" || flag == "1";
      } else if (name == "sheet") {
        auto sheet_name = attribute(*e, "name");
        auto id = prefixed_id(*e);
        if (sheet_name && id) sheets.push_back({std::move(*sheet_name), std::move(*id)});
      }
    }
    if (xml.failed()) return std::unexpected(ExtractError::Unreadable);
  }
  auto rels = read_relationships(*archive, "xl/workbook.xml");
  if (!rels) return std::unexpected(rels.error());

  SharedStrings strings;
  if (auto read = read_optional_part(*archive, *rels, "sharedStrings", "xl/sharedStrings.xml",
                                     [&](std::string_view bytes) -> std::expected<void, ExtractError> {
                                       auto s = read_shared_strings(bytes);
                                       if (!s) return std::unexpected(s.error());
                                       strings = std::move(*s);
                                       return {};
                                     });
      !read)
    return std::unexpected(read.error());
  CellFormats formats;
  if (auto read = read_optional_part(*archive, *rels, "styles", "xl/styles.xml",
                                     [&](std::string_view bytes) -> std::expected<void, ExtractError> {
                                       auto f = read_styles(bytes);
                                       if (!f) return std::unexpected(f.error());
                                       formats = std::move(*f);
                                       return {};
                                     });
      !read)
    return std::unexpected(read.error());

  std::string out;
  for (const SheetRef& sheet : sheets) {
    if (out.size() >= SOFT_OUTPUT_BYTES) {
      out += "Sheets from " + sheet.name + " on not read\n";
      break;
    }
    auto rel = std::find_if(rels->begin(), rels->end(), [&](const Relationship& r) {
      return r.id == sheet.rel_id && rel_type_is(r.type, "worksheet");
    });
    if (rel == rels->end()) continue;
    PartRead part = read_part(*archive, rel->path);
    if (auto* error = std::get_if<ExtractError>(&part)) return std::unexpected(*error);
    if (std::holds_alternative<NotFound>(part)) continue;
    out += "Sheet: " + sheet.name + "\n";
    if (!walk_sheet(std::get<std::string>(part), strings, formats, date1904, out))
      return std::unexpected(ExtractError::Unreadable);
  }
  return out;
}

}  // namespace rux::extract
