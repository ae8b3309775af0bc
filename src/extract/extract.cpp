#include "extract/extract.hpp"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <memory>

#include "base/text_hash.hpp"
#include "base/unicode_text.hpp"
#include "extract/office.hpp"

namespace rux::extract {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

}  // namespace

ExtractResult extract_text(std::string_view mime_type, std::string_view data) {
  ExtractResult raw;
  if (mime_type == "text/html") {
    raw = strip_html(data);
  } else if (mime_type == "application/pdf") {
    raw = extract_pdf(data);
  } else if (mime_type == "application/vnd.openxmlformats-officedocument.wordprocessingml.document") {
    raw = extract_docx(data);
  } else if (mime_type == "application/vnd.openxmlformats-officedocument.presentationml.presentation") {
    raw = extract_pptx(data);
  } else if (mime_type == "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet") {
    raw = extract_xlsx(data);
  } else if (is_text_content_type(mime_type)) {
    raw = utf8_lossy(data);
  } else {
    return std::unexpected(ExtractError::Unsupported);
  }
  if (!raw) return raw;
  return normalise_text(*raw);
}

ExtractResult normalise_text(std::string_view raw) {
  std::string out;
  std::size_t chars = 0;
  std::size_t line_start = 0;
  bool done = false;
  while (!done && line_start <= raw.size()) {
    std::size_t line_end = raw.find('\n', line_start);
    const bool last = line_end == std::string_view::npos;
    if (last) line_end = raw.size();
    std::string_view line = raw.substr(line_start, line_end - line_start);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    line_start = line_end + 1;
    // The line's words joined by single spaces.
    std::string joined;
    std::size_t i = 0;
    while (i < line.size()) {
      std::size_t length = 0;
      if (is_unicode_white_space(utf8_char_at(line, i, length))) {
        i += length;
        continue;
      }
      const std::size_t start = i;
      while (i < line.size() && !is_unicode_white_space(utf8_char_at(line, i, length))) i += length;
      if (!joined.empty()) joined += ' ';
      joined.append(line.substr(start, i - start));
    }
    if (joined.empty()) {
      if (last) break;
      continue;
    }
    if (!out.empty()) {
      if (chars >= MAX_TEXT_CHARS) break;
      out += '\n';
      ++chars;
    }
    for (std::size_t j = 0; j < joined.size();) {
      if (chars >= MAX_TEXT_CHARS) {
        done = true;
        break;
      }
      const std::size_t n = utf8_char_length(static_cast<unsigned char>(joined[j]));
      out.append(joined, j, n);
      j += n;
      ++chars;
    }
    if (last) break;
  }
  if (out.empty()) return std::unexpected(ExtractError::Empty);
  return out;
}

std::string strip_html(std::string_view bytes) {
  const std::string text = utf8_lossy(bytes);
  std::string lower = text;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  std::string out;
  out.reserve(text.size() / 2);
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '<') {
      const std::string_view after = std::string_view(lower).substr(i + 1);
      std::string_view word;
      if (after.starts_with("script")) {
        word = "script";
      } else if (after.starts_with("style")) {
        word = "style";
      }
      if (!word.empty()) {
        const std::size_t close = lower.find("</" + std::string(word), i);
        if (close == std::string::npos) break;
        i = close;
      }
      const std::size_t gt = text.find('>', i);
      if (gt == std::string::npos) break;
      out += ' ';
      i = gt + 1;
      continue;
    }
    const std::size_t lt = std::min(text.find('<', i), text.size());
    std::string chunk = text.substr(i, lt - i);
    replace_all(chunk, "&nbsp;", " ");
    replace_all(chunk, "&lt;", "<");
    replace_all(chunk, "&gt;", ">");
    replace_all(chunk, "&quot;", "\"");
    replace_all(chunk, "&#39;", "'");
    replace_all(chunk, "&apos;", "'");
    replace_all(chunk, "&amp;", "&");
    out += chunk;
    i = lt;
  }
  return out;
}

ExtractResult extract_pdf(std::string_view data) {
  // The reader's own complaints about damaged files are not ours to print.
  poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(data.data(), static_cast<int>(data.size())));
  if (!doc || doc->is_locked()) return std::unexpected(ExtractError::Unreadable);
  std::string out;
  const int pages = doc->pages();
  for (int p = 0; p < pages; ++p) {
    std::unique_ptr<poppler::page> page(doc->create_page(p));
    if (!page) return std::unexpected(ExtractError::Unreadable);
    const poppler::byte_array text = page->text().to_utf8();
    if (p) out += '\n';
    out.append(text.begin(), text.end());
  }
  return out;
}

// ----- Word-processing documents ----------------------------------------------------------

ExtractResult extract_docx(std::string_view data) {
  auto archive = open_archive(data);
  if (!archive) return std::unexpected(archive.error());
  auto part = read_main_part(*archive, "word/document.xml");
  if (!part) return std::unexpected(part.error());
  std::string out;
  TableStack tables;
  bool in_text = false;
  XmlPull xml(*part);
  while (const XmlEvent* e = xml.next()) {
    switch (e->kind) {
      case XmlEvent::Kind::Start:
        if (e->name == "w:tr") table_row_start(tables, out);
        else if (e->name == "w:tc") table_cell_start(tables, out);
        else if (e->name == "w:t") in_text = true;
        break;
      case XmlEvent::Kind::End:
        if (e->name == "w:tr") table_row_end(tables, out);
        else if (e->name == "w:t") in_text = false;
        else if (e->name == "w:p") line_break(tables, out);
        break;
      case XmlEvent::Kind::Empty:
        if (e->name == "w:br" || e->name == "w:cr") line_break(tables, out);
        else if (e->name == "w:tab") out += '\t';
        break;
      case XmlEvent::Kind::Text:
        if (in_text) append_text_event(*e, out);
        break;
    }
  }
  if (xml.failed()) return std::unexpected(ExtractError::Unreadable);
  return out;
}

// ----- Presentations ----------------------------------------------------------------------

namespace {

enum class ShapeFilter { Slide, Notes };

std::expected<std::string, ExtractError> read_shape_text(std::string_view part, ShapeFilter filter) {
  std::string out;
  TableStack tables;
  bool in_text = false;
  std::optional<std::string> placeholder;
  auto include = [&] {
    if (filter == ShapeFilter::Notes) return placeholder == "body";
    return !(placeholder == "dt" || placeholder == "ftr" || placeholder == "sldNum");
  };
  XmlPull xml(part);
  while (const XmlEvent* e = xml.next()) {
    const std::string_view name = local_name(e->name);
    switch (e->kind) {
      case XmlEvent::Kind::Start:
      case XmlEvent::Kind::Empty:
        if (e->kind == XmlEvent::Kind::Start && (name == "sp" || name == "graphicFrame")) placeholder.reset();
        if (name == "ph") placeholder = attribute(*e, "type").value_or("obj");
        if (e->kind == XmlEvent::Kind::Start) {
          if (name == "t") in_text = include();
          if (include()) {
            if (name == "tr") table_row_start(tables, out);
            else if (name == "tc") table_cell_start(tables, out);
          }
        } else if (name == "br" && include()) {
          line_break(tables, out);
        }
        break;
      case XmlEvent::Kind::End:
        if (name == "t") in_text = false;
        if (include()) {
          if (name == "tr") table_row_end(tables, out);
          else if (name == "p" || name == "br") line_break(tables, out);
        }
        break;
      case XmlEvent::Kind::Text:
        if (in_text) append_text_event(*e, out);
        break;
    }
  }
  if (xml.failed()) return std::unexpected(ExtractError::Unreadable);
  return out;
}

bool only_white_space(std::string_view text) { return trim_white_space(text).empty(); }

// ppt/slides/slide<N>.xml with N an unsigned 32-bit number (optional "+", leading zeros).
std::optional<std::uint32_t> slide_number(std::string_view name) {
  constexpr std::string_view kHead = "ppt/slides/slide";
  constexpr std::string_view kTail = ".xml";
  if (!name.starts_with(kHead) || !name.ends_with(kTail) || name.size() <= kHead.size() + kTail.size())
    return std::nullopt;
  return parse_unsigned<std::uint32_t>(name.substr(kHead.size(), name.size() - kHead.size() - kTail.size()));
}

}  // namespace

ExtractResult extract_pptx(std::string_view data) {
  auto archive = open_archive(data);
  if (!archive) return std::unexpected(archive.error());
  PartRead presentation = read_part(*archive, "ppt/presentation.xml");
  if (auto* error = std::get_if<ExtractError>(&presentation)) return std::unexpected(*error);

  std::vector<std::string> slides;
  if (auto* bytes = std::get_if<std::string>(&presentation)) {
    std::vector<std::optional<std::string>> ids;
    XmlPull xml(*bytes);
    while (const XmlEvent* e = xml.next()) {
      if ((e->kind == XmlEvent::Kind::Start || e->kind == XmlEvent::Kind::Empty) && local_name(e->name) == "sldId")
        ids.push_back(prefixed_id(*e));
    }
    if (xml.failed()) return std::unexpected(ExtractError::Unreadable);
    auto rels = read_relationships(*archive, "ppt/presentation.xml");
    if (!rels) return std::unexpected(rels.error());
    bool usable = !rels->empty();
    for (const auto& id : ids) {
      if (!usable) break;
      if (!id) {
        usable = false;
        break;
      }
      auto it = std::find_if(rels->begin(), rels->end(), [&](const Relationship& r) { return r.id == *id; });
      if (it == rels->end()) {
        usable = false;
        break;
      }
      slides.push_back(it->path);
    }
    if (!usable) slides.clear();
  }
  if (slides.empty()) {
    std::vector<std::pair<std::uint32_t, std::string>> numbered;
    for (auto& name : entry_names(*archive))
      if (auto n = slide_number(name)) numbered.emplace_back(*n, std::move(name));
    std::sort(numbered.begin(), numbered.end());
    for (auto& [n, name] : numbered) slides.push_back(std::move(name));
  }

  std::string out;
  for (std::size_t i = 0; i < slides.size(); ++i) {
    const std::size_t number = i + 1;
    if (out.size() >= SOFT_OUTPUT_BYTES) {
      out += "Slides from " + std::to_string(number) + " on not read\n";
      break;
    }
    PartRead slide = read_part(*archive, slides[i]);
    if (auto* error = std::get_if<ExtractError>(&slide)) return std::unexpected(*error);
    if (std::holds_alternative<NotFound>(slide)) continue;
    auto text = read_shape_text(std::get<std::string>(slide), ShapeFilter::Slide);
    if (!text) return std::unexpected(text.error());
    out += "Slide " + std::to_string(number) + "\n";
    out += *text;
    out += '\n';
    auto rels = read_relationships(*archive, slides[i]);
    if (!rels) return std::unexpected(rels.error());
    auto notes = std::find_if(rels->begin(), rels->end(), [](const Relationship& r) { return rel_type_is(r.type, "notesSlide"); });
    if (notes == rels->end()) continue;
    PartRead notes_part = read_part(*archive, notes->path);
    if (auto* error = std::get_if<ExtractError>(&notes_part)) return std::unexpected(*error);
    if (std::holds_alternative<NotFound>(notes_part)) continue;
    auto notes_text = read_shape_text(std::get<std::string>(notes_part), ShapeFilter::Notes);
    if (!notes_text) return std::unexpected(notes_text.error());
    if (!only_white_space(*notes_text)) out += "Notes:\n" + *notes_text + "\n";
  }
  return out;
}

}  // namespace rux::extract
