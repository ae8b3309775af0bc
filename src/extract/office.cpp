#include "extract/office.hpp"

#include <expat.h>
#include <zip.h>

#include <charconv>
#include <cstring>

namespace rux::extract {

// ----- Archive ----------------------------------------------------------------------------

OfficeArchive::~OfficeArchive() {
  if (archive_) zip_discard(archive_);
}

OfficeArchive::OfficeArchive(OfficeArchive&& other) noexcept
    : bytes_read(other.bytes_read), archive_(std::exchange(other.archive_, nullptr)), data_(other.data_) {}

std::expected<OfficeArchive, ExtractError> open_archive(std::string_view data) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(data.data(), data.size(), 0, &error);
  if (!source) {
    zip_error_fini(&error);
    return std::unexpected(ExtractError::Unreadable);
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (!archive) {
    zip_source_free(source);
    return std::unexpected(ExtractError::Unreadable);
  }
  OfficeArchive opened(archive, data);
  const zip_int64_t entries = zip_get_num_entries(archive, 0);
  if (entries < 0) return std::unexpected(ExtractError::Unreadable);
  if (static_cast<std::uint64_t>(entries) > MAX_ARCHIVE_ENTRIES) return std::unexpected(ExtractError::TooLarge);
  return opened;
}

std::vector<std::string> entry_names(const OfficeArchive& archive) {
  std::vector<std::string> names;
  const zip_int64_t entries = zip_get_num_entries(archive.archive(), 0);
  for (zip_int64_t i = 0; i < entries; ++i) {
    if (const char* name = zip_get_name(archive.archive(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW))
      names.emplace_back(name);
  }
  return names;
}

PartRead read_part(OfficeArchive& archive, std::string_view name) {
  const std::string wanted(name);
  const zip_int64_t index = zip_name_locate(archive.archive(), wanted.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return NotFound{};
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive.archive(), static_cast<zip_uint64_t>(index), 0, &st) != 0)
    return ExtractError::Unreadable;
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) return ExtractError::Unreadable;
  const std::uint64_t declared = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
  const std::uint64_t compressed = (st.valid & ZIP_STAT_COMP_SIZE) && st.comp_size > 0 ? st.comp_size : 1;
  // Sizes are checked before anything is decompressed, so a bomb costs nothing.
  if (declared > MAX_PART_BYTES || declared / compressed > MAX_COMPRESSION_RATIO ||
      archive.bytes_read + declared > MAX_ARCHIVE_BYTES)
    return ExtractError::TooLarge;
  zip_file_t* file = zip_fopen_index(archive.archive(), static_cast<zip_uint64_t>(index), 0);
  if (!file) return ExtractError::Unreadable;
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(declared, MAX_PART_BYTES) + 1));
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      if (got > MAX_PART_BYTES) break;
      bytes.resize(std::min<std::size_t>(bytes.size() * 2 + 4096, MAX_PART_BYTES + 1));
    }
    const zip_int64_t n = zip_fread(file, bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      zip_fclose(file);
      return ExtractError::Unreadable;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  zip_fclose(file);
  bytes.resize(got);
  archive.bytes_read += got;
  if (got > MAX_PART_BYTES || archive.bytes_read > MAX_ARCHIVE_BYTES) return ExtractError::TooLarge;
  return bytes;
}

std::expected<std::string, ExtractError> read_main_part(OfficeArchive& archive, std::string_view name) {
  PartRead part = read_part(archive, name);
  if (std::holds_alternative<NotFound>(part)) return std::unexpected(ExtractError::Unreadable);
  if (auto* error = std::get_if<ExtractError>(&part)) return std::unexpected(*error);
  return std::move(std::get<std::string>(part));
}

bool rel_type_is(std::string_view type, std::string_view name) {
  const std::size_t slash = type.rfind('/');
  return (slash == std::string_view::npos ? type : type.substr(slash + 1)) == name;
}

std::string_view local_name(std::string_view qualified) {
  const std::size_t colon = qualified.find(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

namespace {

std::vector<std::string_view> split_slash(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = text.find('/', start);
    out.push_back(text.substr(start, slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

std::string resolve_target(std::string_view part, std::string_view target) {
  if (!target.empty() && target[0] == '/') return std::string(target.substr(1));
  std::vector<std::string_view> segments;
  const std::size_t slash = part.rfind('/');
  if (slash != std::string_view::npos) segments = split_slash(part.substr(0, slash));
  for (std::string_view s : split_slash(target)) {
    if (s.empty() || s == ".") continue;
    if (s == "..") {
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(s);
  }
  std::string out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i) out += '/';
    out.append(segments[i]);
  }
  return out;
}

}  // namespace

std::expected<std::vector<Relationship>, ExtractError> read_relationships(OfficeArchive& archive,
                                                                         std::string_view part) {
  std::string rels_name;
  const std::size_t slash = part.rfind('/');
  if (slash == std::string_view::npos) {
    rels_name = "_rels/" + std::string(part) + ".rels";
  } else {
    rels_name = std::string(part.substr(0, slash)) + "/_rels/" + std::string(part.substr(slash + 1)) + ".rels";
  }
  PartRead read = read_part(archive, rels_name);
  if (std::holds_alternative<NotFound>(read)) return std::vector<Relationship>{};
  if (auto* error = std::get_if<ExtractError>(&read)) return std::unexpected(*error);
  std::vector<Relationship> out;
  XmlPull xml(std::get<std::string>(read));
  while (const XmlEvent* e = xml.next()) {
    if (e->kind != XmlEvent::Kind::Start && e->kind != XmlEvent::Kind::Empty) continue;
    if (local_name(e->name) != "Relationship") continue;
    if (attribute(*e, "TargetMode") == "External") continue;
    auto id = attribute(*e, "Id");
    auto type = attribute(*e, "Type");
    auto target = attribute(*e, "Target");
    if (!id || !type || !target) continue;
    out.push_back({std::move(*id), std::move(*type), resolve_target(part, *target)});
  }
  if (xml.failed()) return std::unexpected(ExtractError::Unreadable);
  return out;
}

// ----- XML pull reader --------------------------------------------------------------------

namespace {

void on_start(void* user, const XML_Char* name, const XML_Char** attrs) {
  auto* pull = static_cast<XmlPull*>(user);
  XmlEvent e;
  e.name = name;
  for (int i = 0; attrs[i]; i += 2) e.attrs.emplace_back(attrs[i], attrs[i + 1]);
  // Expat reports <a/> as a start and an end; the tag's own bytes tell them apart.
  const XML_Index at = XML_GetCurrentByteIndex(pull->parser);
  const int count = XML_GetCurrentByteCount(pull->parser);
  bool empty = false;
  if (at >= 0 && count >= 2 && static_cast<std::size_t>(at) + static_cast<std::size_t>(count) <= pull->data.size())
    empty = pull->data.substr(static_cast<std::size_t>(at) + static_cast<std::size_t>(count) - 2, 2) == "/>";
  e.kind = empty ? XmlEvent::Kind::Empty : XmlEvent::Kind::Start;
  pull->empty_stack.push_back(empty);
  pull->push(std::move(e));
}

void on_end(void* user, const XML_Char* name) {
  auto* pull = static_cast<XmlPull*>(user);
  const bool empty = !pull->empty_stack.empty() && pull->empty_stack.back();
  if (!pull->empty_stack.empty()) pull->empty_stack.pop_back();
  if (empty) return;
  XmlEvent e;
  e.kind = XmlEvent::Kind::End;
  e.name = name;
  pull->push(std::move(e));
}

void on_text(void* user, const XML_Char* s, int len) {
  auto* pull = static_cast<XmlPull*>(user);
  if (pull->in_cdata) return;  // CDATA sections add no text
  if (!pull->pending.empty() && pull->pending.back().kind == XmlEvent::Kind::Text) {
    pull->pending.back().text.append(s, static_cast<std::size_t>(len));
    return;
  }
  XmlEvent e;
  e.kind = XmlEvent::Kind::Text;
  e.text.assign(s, static_cast<std::size_t>(len));
  pull->push(std::move(e));
}

void on_cdata_start(void* user) { static_cast<XmlPull*>(user)->in_cdata = true; }
void on_cdata_end(void* user) { static_cast<XmlPull*>(user)->in_cdata = false; }

}  // namespace

XmlPull::XmlPull(std::string_view bytes) : data(bytes) {
  parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(parser, this);
  XML_SetElementHandler(parser, &on_start, &on_end);
  XML_SetCharacterDataHandler(parser, &on_text);
  XML_SetCdataSectionHandler(parser, &on_cdata_start, &on_cdata_end);
}

XmlPull::~XmlPull() { XML_ParserFree(parser); }

void XmlPull::push(XmlEvent event) {
  const bool element = event.kind != XmlEvent::Kind::Text;
  pending.push_back(std::move(event));
  // Hand control back to `next` after each element, so that only a few events wait.
  if (element) XML_StopParser(parser, XML_TRUE);
}

const XmlEvent* XmlPull::next() {
  for (;;) {
    if (failed_) return nullptr;
    // Text events may still grow until the parser moves past them.
    if (!pending.empty() && (pending.size() > 1 || pending.front().kind != XmlEvent::Kind::Text || finished_)) {
      current_ = std::move(pending.front());
      pending.pop_front();
      return &current_;
    }
    if (finished_) return nullptr;
    XML_Status status;
    if (!started_) {
      started_ = true;
      status = XML_Parse(parser, data.data(), static_cast<int>(data.size()), XML_TRUE);
    } else {
      status = XML_ResumeParser(parser);
    }
    if (status == XML_STATUS_ERROR) {
      failed_ = true;
      pending.clear();
      return nullptr;
    }
    if (status == XML_STATUS_OK) finished_ = true;
  }
}

std::optional<std::string> prefixed_id(const XmlEvent& element) {
  for (const auto& [name, value] : element.attrs) {
    const std::size_t colon = name.find(':');
    if (colon != std::string::npos && std::string_view(name).substr(colon + 1) == "id") return value;
  }
  return std::nullopt;
}

std::optional<std::string> attribute(const XmlEvent& element, std::string_view name) {
  for (const auto& [n, value] : element.attrs)
    if (n == name) return value;
  return std::nullopt;
}

void append_text_event(const XmlEvent& event, std::string& target) {
  // The reader decodes character and entity references into the text itself.
  if (event.kind == XmlEvent::Kind::Text) target += event.text;
}

void table_row_start(TableStack& stack, std::string&) { stack.push_back(0); }

void table_cell_start(TableStack& stack, std::string& out) {
  if (stack.empty()) return;
  if (stack.back() != 0) out += " | ";
  ++stack.back();
}

void table_row_end(TableStack& stack, std::string& out) {
  if (stack.empty()) {
    out += '\n';
    return;
  }
  stack.pop_back();
  out += stack.empty() ? '\n' : ' ';
}

void line_break(TableStack& stack, std::string& out) { out += stack.empty() ? '\n' : ' '; }

template <class T>
std::optional<T> parse_unsigned(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  T v{};
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
  return v;
}
template std::optional<std::uint32_t> parse_unsigned<std::uint32_t>(std::string_view);
template std::optional<std::uint64_t> parse_unsigned<std::uint64_t>(std::string_view);

}  // namespace rux::extract
