#include "core/agent/tools/file_read.hpp"

#include <algorithm>
#include <limits>

#include <boost/json/object.hpp>

#include "base/text_hash.hpp"
#include "base/unicode_text.hpp"
#include "core/agent/tools/file_tool_views.hpp"
#include "core/app_state.hpp"
#include "core/domain/files/connector_entry.hpp"
#include "core/domain/files/download.hpp"
#include "core/domain/search/text_extraction.hpp"
#include "core/jobs/job_queue.hpp"
#include "core/identity/principal.hpp"
#include "core/store/content_store.hpp"

namespace rux::tools {

namespace {

constexpr std::string_view kWordType = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
constexpr std::string_view kSlidesType = "application/vnd.openxmlformats-officedocument.presentationml.presentation";
constexpr std::string_view kSheetType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
constexpr std::string_view kSandboxLoadTool = "load_into_sandbox";
constexpr std::uint64_t kOfficeTextLimitMib = 32;
constexpr std::uint64_t kPdfTextLimitMib = 4;

// The library a code tool reads the document with; none for PDF.
std::optional<std::string_view> document_library(std::string_view content_type) {
  if (content_type == kWordType) return "python-docx";
  if (content_type == kSlidesType) return "python-pptx";
  if (content_type == kSheetType) return "openpyxl";
  return std::nullopt;
}

std::string code_tool_hint(std::string_view content_type) {
  const auto library = document_library(content_type);
  if (!library) return {};
  return " If you have " + std::string(kSandboxLoadTool) + ", load the file with it and read it with " +
         std::string(*library) + ".";
}

// The text a window cuts out, and whether text follows it.
struct Cut {
  std::string text;
  std::uint64_t taken = 0;
  bool more = false;
};

Cut cut_window(std::string_view text, const ReadWindow& window, bool more_follows) {
  Cut cut;
  cut.more = more_follows;
  std::size_t at = 0;
  for (std::uint64_t skipped = 0; skipped < window.offset; ++skipped) {
    if (at >= text.size()) return cut;  // the text ends before the window
    (void)next_scalar(text, at);
  }
  const std::size_t start = at;
  while (cut.taken < window.max_chars && at < text.size()) {
    (void)next_scalar(text, at);
    ++cut.taken;
  }
  if (at < text.size()) cut.more = true;
  cut.text = std::string(text.substr(start, at - start));
  return cut;
}

// The first `budget` bytes of the served version as text, and whether bytes were left.
struct TextPrefix {
  std::string text;
  bool more = false;
};

std::expected<TextPrefix, ToolOutcome> read_text_prefix(const AppState& state, std::string_view organisation_id,
                                                        const FileEntryView& view, std::uint64_t size,
                                                        std::uint64_t budget) {
  TextPrefix prefix;
  if (size == 0) return prefix;
  FileRecord file;
  file.id = view.id;
  file.served_version = view.served_version;
  file.scan_status = view.scan_status;
  std::optional<AskedRange> range;
  if (budget < size) range = AskedRange{0, budget - 1};
  auto content = files_read_version_range(state, organisation_id, file, view.served_version, range);
  if (!content) return std::unexpected(tool_error_text(std::move(content.error())));
  const std::uint64_t wanted = std::min(budget, size);
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(wanted));
  while (bytes.size() < wanted) {
    std::optional<blob::BodyChunk> chunk = content->body->next();
    if (!chunk) break;
    if (!*chunk) return std::unexpected(tool_error_from("internal", std::move(chunk->error())));
    const std::string_view piece = (*chunk)->view();
    bytes.append(piece.substr(0, static_cast<std::size_t>(wanted - bytes.size())));
  }
  prefix.more = bytes.size() < content->size;
  prefix.text = utf8_lossy(bytes);
  return prefix;
}

std::string file_element(const FileEntryView& view, std::string_view window) {
  std::string text = "<file id=\"" + escape_html(view.id) + "\" name=\"" + escape_html(view.name) + "\">\n";
  text += window;
  text += "\n</file>";
  return text;
}

}  // namespace

ReadWindow read_window(const ReadFileInput& input) {
  ReadWindow window;
  window.offset = input.offset.value_or(0);
  if (input.max_chars) window.max_chars = std::clamp<std::uint64_t>(*input.max_chars, 1, kMaxReadChars);
  return window;
}

std::uint64_t read_byte_budget(const ReadWindow& window) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t chars = window.offset > kMax - window.max_chars ? kMax : window.offset + window.max_chars;
  return chars > kMaxReadBytes / kBytesPerChar ? kMaxReadBytes : chars * kBytesPerChar;
}

ToolOutcome read_file_for_agent(const ToolContext& context, std::string_view space_id, const ReadFileInput& input) {
  const AppState& state = *context.state;
  const std::string& organisation_id = context.principal->organisation_id();
  auto loaded = load_connector_entry_in_reach(state, *context.principal, organisation_id, space_id, input.file_id);
  if (!loaded) return tool_error_text(std::move(loaded.error()));
  const FileEntryView& view = *loaded;

  if (!view.served_version) {
    const ScanStatus status = view.scan_status == ScanStatus::Clean ? ScanStatus::Scanning : view.scan_status;
    return tool_error_text(file_scan_error(status));
  }

  std::string content_type = view.content_type;
  std::uint64_t size = view.size_bytes;
  auto version = state.stores.content->get_file_version(organisation_id, view.id, *view.served_version);
  if (!version) return tool_error_text(store::store_error_to_app_error(std::move(version.error())));
  if (*version) {
    content_type = (*version)->content_type;
    size = static_cast<std::uint64_t>(std::max<std::int64_t>((*version)->size_bytes, 0));
  }

  const ReadWindow window = read_window(input);
  Cut cut;
  bool extracted_to_limit = false;
  if (is_text_extractable_type(content_type)) {
    std::optional<std::string> stored;
    if (view.served_version_id) {
      auto text = state.stores.content->get_search_text(organisation_id, view.id, *view.served_version_id);
      if (!text) return tool_error_text(store::store_error_to_app_error(std::move(text.error())));
      stored = std::move(*text);
    }
    if (!stored) {
      const std::string hint = code_tool_hint(content_type);
      const std::uint64_t limit_mib = document_library(content_type) ? kOfficeTextLimitMib : kPdfTextLimitMib;
      if (size > limit_mib * 1024 * 1024)
        return tool_error_from("file_text_unavailable", view.name + " is over the " + std::to_string(limit_mib) +
                                                            " MiB Rux extracts text from." + hint);
      // Text is extracted by the search index's job: without a queue and an index
      // nothing will ever be extracted here.
      if (!state.job_queue || !state.search_indexes)
        return tool_error_from("file_text_unavailable", "Rux doesn't extract the text of " + view.name + " here." + hint);
      // Reads of the same version share one job through its key; a refused enqueue
      // changes nothing of the answer.
      if (view.served_version_id)
        (void)state.job_queue->enqueue(fulltext::search_extract_request(jobs::SearchExtract{
            organisation_id, std::string(space_id), view.id, *view.served_version_id}));
      return tool_error_from("file_text_unavailable",
                             "Rux hasn't extracted the text of " + view.name +
                                 " yet: it may still be queued, or the file may be damaged, or only pictures. Try "
                                 "again in a minute." +
                                 hint);
    }
    extracted_to_limit = count_scalars(*stored) >= kExtractedTextLimit;
    cut = cut_window(*stored, window, false);
  } else {
    if (!is_text_content_type(content_type)) return tool_error_from("unsupported_type", view.name + " is not a text file");
    auto prefix = read_text_prefix(state, organisation_id, view, size, read_byte_budget(window));
    if (!prefix) return std::move(prefix.error());
    cut = cut_window(prefix->text, window, prefix->more);
  }

  std::vector<PathFolder> folders;
  for (const PathSegment& segment : view.path) folders.push_back(PathFolder{segment.id, segment.name});
  FileRef ref{view.id, *view.served_version, view.name, entry_path(folders, view.name), std::nullopt};

  boost::json::object result;
  if (extracted_to_limit && !cut.more) {
    std::string note = "Rux keeps only the first " + std::to_string(kExtractedTextLimit) +
                       " characters of a document's text, and " + view.name +
                       " reached that limit, so it may go on past what was read.";
    if (const auto library = document_library(content_type))
      note += " To read all of it, load it with " + std::string(kSandboxLoadTool) + " if you have it and read it with " +
              std::string(*library) + ".";
    result["cut_off"] = std::move(note);
  }
  result["file_id"] = view.id;
  result["name"] = view.name;
  result["offset"] = window.offset;
  result["truncated"] = cut.more;
  if (cut.more) result["next_offset"] = window.offset + cut.taken;
  else result["next_offset"] = nullptr;
  result["text"] = file_element(view, cut.text);
  add_file_link_keys(result, ref);

  ToolOutcome out = tool_outcome_from_json(result, "Read " + view.name);
  out.files.push_back(std::move(ref));
  return out;
}

}  // namespace rux::tools
