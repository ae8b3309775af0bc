#include "core/agent/tools/markdown_links.hpp"

#include <utility>

#include "base/unicode_text.hpp"

namespace rux::tools {

namespace {

bool is_ascii_punctuation(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

std::size_t leading_spaces(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && line[n] == ' ') ++n;
  return n;
}

std::string_view without_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

std::size_t run_length(std::string_view text, std::size_t at, char c) {
  std::size_t n = 0;
  while (at + n < text.size() && text[at + n] == c) ++n;
  return n;
}

// The regions of `text` outside fenced code blocks, as [begin, end) pairs.
std::vector<std::pair<std::size_t, std::size_t>> unfenced_regions(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> regions;
  std::size_t region_start = 0;
  bool in_fence = false;
  char fence_char = 0;
  std::size_t fence_len = 0;
  const auto add = [&](std::size_t b, std::size_t e) {
    if (e > b) regions.emplace_back(b, e);
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t nl = text.find('\n', pos);
    const std::size_t next = nl == std::string_view::npos ? text.size() : nl + 1;
    const std::string_view line = without_line_end(text.substr(pos, next - pos));
    const std::size_t indent = leading_spaces(line);
    if (indent <= 3 && indent < line.size()) {
      const char c = line[indent];
      const std::size_t run = run_length(line, indent, c);
      if (!in_fence && (c == '`' || c == '~') && run >= 3) {
        add(region_start, pos);
        in_fence = true;
        fence_char = c;
        fence_len = run;
      } else if (in_fence && c == fence_char && run >= fence_len) {
        const std::string_view trimmed = trim_white_space(line);
        if (trimmed.find_first_not_of(fence_char) == std::string_view::npos) {
          in_fence = false;
          region_start = next;
        }
      }
    }
    pos = next;
  }
  if (!in_fence) add(region_start, text.size());
  return regions;
}

}  // namespace

std::optional<InlineLink> parse_inline_link(std::string_view text, std::size_t region_end, std::size_t open) {
  std::size_t i = open + 1;
  std::size_t close = std::string_view::npos;
  while (i < region_end) {
    const char c = text[i];
    if (c == '\n' || c == '[') return std::nullopt;
    if (c == '\\' && i + 1 < region_end && is_ascii_punctuation(text[i + 1])) {
      i += 2;
      continue;
    }
    if (c == ']') {
      close = i;
      break;
    }
    ++i;
  }
  if (close == std::string_view::npos) return std::nullopt;
  if (close + 2 >= region_end || text[close + 1] != '(') return std::nullopt;
  const std::size_t target_start = close + 2;
  const std::size_t paren = text.substr(0, region_end).find(')', target_start);
  if (paren == std::string_view::npos) return std::nullopt;
  const std::string_view target = text.substr(target_start, paren - target_start);
  if (target.find_first_of("\n(") != std::string_view::npos) return std::nullopt;
  return InlineLink{text.substr(open + 1, close - open - 1), target, paren + 1};
}

std::vector<FoundLink> find_prefixed_links(std::string_view text, std::string_view prefix) {
  std::vector<FoundLink> found;
  for (const auto& [begin, end] : unfenced_regions(text)) {
    std::size_t i = begin;
    while (i < end) {
      const char c = text[i];
      const bool image = c == '!' && i + 1 < end && text[i + 1] == '[';
      if (image || c == '[') {
        const std::size_t open = image ? i + 1 : i;
        std::optional<InlineLink> link = parse_inline_link(text, end, open);
        if (!link) {
          i = open + 1;
          continue;
        }
        if (link->target.starts_with(prefix))
          found.push_back(FoundLink{std::string(link->text), std::string(link->target.substr(prefix.size())), i,
                                    link->after, image});
        i = link->after;
      } else if (c == '\\' && i + 1 < end && is_ascii_punctuation(text[i + 1])) {
        i += 2;
      } else if (c == '`') {
        const std::size_t run = run_length(text.substr(0, end), i, '`');
        std::size_t search = i + run;
        std::size_t resume = i + run;
        while (search < end) {
          const std::size_t next = text.substr(0, end).find('`', search);
          if (next == std::string_view::npos) break;
          const std::size_t closing = run_length(text.substr(0, end), next, '`');
          if (closing == run) {
            resume = next + closing;
            break;
          }
          search = next + closing;
        }
        i = resume;
      } else {
        ++i;
      }
    }
  }
  return found;
}

}  // namespace rux::tools
