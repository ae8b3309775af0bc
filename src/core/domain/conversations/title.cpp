#include "core/domain/conversations/title.hpp"

#include <optional>
#include <vector>

#include "base/unicode_text.hpp"
#include "core/domain/conversations/preview.hpp"
#include "core/domain/conversations/text.hpp"

namespace rux::conversations {
namespace {

std::string_view trim_end(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty()) return {};
  return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

bool ends_with_white_space(std::string_view text) {
  if (text.empty()) return false;
  std::size_t start = text.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return is_unicode_white_space(next_scalar(text, start));
}

}  // namespace

std::string trim_dangling_markers(std::string_view input) {
  std::string_view text = input;
  for (;;) {
    if (text.empty()) return {};
    const char last = text.back();
    if (last == '*' || last == '_' || last == '~' || last == '`') {
      std::string_view rest = text;
      while (!rest.empty() && rest.back() == last) rest.remove_suffix(1);
      if (!rest.empty() && !ends_with_white_space(rest)) return std::string(text);
      text = trim_end(rest);
      continue;
    }
    std::size_t slashes = 0;
    while (slashes < text.size() && text[text.size() - 1 - slashes] == '\\') ++slashes;
    if (slashes % 2 == 1) {
      text = trim_end(text.substr(0, text.size() - 1));
      continue;
    }
    return std::string(text);
  }
}

std::string preview_snippet(std::string_view text) {
  if (text.empty()) return {};
  const PreviewChars chars = preview_chars(text, 0, text.size());
  std::size_t count = 0;
  std::optional<std::size_t> last_ws;  // byte offset
  std::size_t count_before_ws = 0;
  std::optional<std::size_t> stop;  // character index of X
  for (std::size_t i = 0; i < chars.size();) {
    const char32_t c = chars[i].second;
    const bool link_start = c == U'[' || (c == U'!' && i + 1 < chars.size() && chars[i + 1].second == U'[');
    if (link_start) {
      const std::size_t open = c == U'[' ? i : i + 1;
      if (const auto link = find_inline_link(chars, open)) {
        const std::size_t width = link->text_end - link->text_start;
        if (count + width > kSnippetVisibleChars) {
          stop = i;
          break;
        }
        count += width;
        i = link->after;
        continue;
      }
    }
    if (count >= kSnippetVisibleChars) {
      stop = i;
      break;
    }
    if (is_unicode_white_space(c)) {
      last_ws = chars[i].first;
      count_before_ws = count;
    }
    ++count;
    ++i;
  }
  if (!stop) return std::string(text);

  const bool stop_is_ws = is_unicode_white_space(chars[*stop].second);
  const std::size_t cut =
      (stop_is_ws || !last_ws || count_before_ws < kSnippetMinBreak) ? chars[*stop].first : *last_ws;
  const std::string prefix = trim_dangling_markers(trim_end(text.substr(0, cut)));
  if (prefix.empty()) {
    return escape_markdown(truncate_preview(message_preview_text(text, PreviewContext{}), kSnippetVisibleChars));
  }

  std::vector<PreviewEdit> unused;
  const PreviewParse parse = parse_preview_markdown(prefix, 0, prefix.size(), PreviewContext{{}, nullptr, true}, unused);
  std::string snippet = prefix;
  std::size_t limit = prefix.size();
  if (parse.unclosed_code) {
    snippet.append(parse.unclosed_code->backticks, '`');
    limit = parse.unclosed_code->position;
  }
  for (auto opener = parse.unmatched_openers.rbegin(); opener != parse.unmatched_openers.rend(); ++opener)
    if (opener->position < limit) snippet.append(opener->remaining, opener->delimiter);
  snippet.append("\u2026");
  return snippet;
}

std::string conversation_title_from_text(std::string_view text) {
  const std::string collapsed = collapse_whitespace(text);
  const std::string stripped = strip_block_markers(trim_white_space(collapsed));
  std::string title = preview_snippet(stripped);
  if (title.empty()) return std::string(kNewConversationTitle);
  return title;
}

}  // namespace rux::conversations
