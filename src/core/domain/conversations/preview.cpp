#include "core/domain/conversations/preview.hpp"

#include <algorithm>

#include <unicode/uchar.h>

#include "base/crypto.hpp"
#include "base/unicode_text.hpp"
#include "core/domain/conversations/mentions.hpp"

namespace rux::conversations {
namespace {

bool is_ws(char32_t c) { return is_unicode_white_space(c); }

std::string_view trim_end(std::string_view text) {
  while (!text.empty()) {
    // step back one character
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t at = start;
    if (!is_ws(next_scalar(text, at))) break;
    text = text.substr(0, start);
  }
  return text;
}


bool is_ascii_punct(char32_t c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}
bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

bool is_unicode_alnum(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) ||
         u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Emphasis punctuation: neither alphanumeric nor white space; controls count.
bool is_markdown_punctuation(char32_t c) {
  if (c < 0x80) {
    if (is_ascii_punct(c)) return true;
    if (is_ascii_letter(c) || is_ascii_digit(c)) return false;
    return !is_ws(c);
  }
  return !is_unicode_alnum(c) && !is_ws(c);
}

struct Run {
  char32_t ch;
  std::size_t lo;  // first remaining delimiter (character index)
  std::size_t hi;  // past the last remaining one
  bool can_open;
  bool can_close;
};

// The entity text between "&" and ";", or none when it is not one of ours.
std::optional<char32_t> entity_value(std::u32string_view name) {
  if (name == U"lt") return U'<';
  if (name == U"gt") return U'>';
  if (name == U"quot") return U'"';
  if (name == U"apos") return U'\'';
  if (name == U"nbsp") return U' ';
  if (name == U"amp") return U'&';
  if (name.size() < 2 || name[0] != U'#') return std::nullopt;
  std::u32string_view digits = name.substr(1);
  int base = 10;
  if (digits[0] == U'x' || digits[0] == U'X') {
    base = 16;
    digits = digits.substr(1);
  }
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char32_t d : digits) {
    int v;
    if (is_ascii_digit(d)) v = static_cast<int>(d - '0');
    else if (base == 16 && d >= 'a' && d <= 'f') v = static_cast<int>(d - 'a' + 10);
    else if (base == 16 && d >= 'A' && d <= 'F') v = static_cast<int>(d - 'A' + 10);
    else return std::nullopt;
    value = value * static_cast<unsigned>(base) + static_cast<unsigned>(v);
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  if (value < 0x20 || (value >= 0x7F && value <= 0x9F)) return std::nullopt;
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return static_cast<char32_t>(value);
}

bool is_autolink(std::u32string_view content) {
  if (content.empty()) return false;
  for (char32_t c : content)
    if (is_ws(c)) return false;
  const std::size_t colon = content.find(U':');
  if (colon != std::u32string_view::npos && colon >= 2 && colon <= 32 && is_ascii_letter(content[0])) {
    bool scheme = true;
    for (std::size_t k = 0; k < colon; ++k) {
      const char32_t c = content[k];
      if (!(is_ascii_letter(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.')) scheme = false;
    }
    if (scheme) return true;
  }
  return content.find(U'@') != std::u32string_view::npos && content[0] != U'@';
}

// The mention key of a normalised destination: "rux-user:" or "rux-agent:" and 1 to 128
// of letters, digits, "-", "." and "_".
std::optional<std::string> mention_key_of(std::string_view destination) {
  std::string_view kind;
  std::string_view id;
  if (destination.starts_with("rux-user:")) {
    kind = "user:";
    id = destination.substr(9);
  } else if (destination.starts_with("rux-agent:")) {
    kind = "agent:";
    id = destination.substr(10);
  } else {
    return std::nullopt;
  }
  if (id.empty() || id.size() > 128) return std::nullopt;
  for (char c : id)
    if (!(is_ascii_letter(static_cast<unsigned char>(c)) || is_ascii_digit(static_cast<unsigned char>(c)) ||
          c == '-' || c == '.' || c == '_'))
      return std::nullopt;
  return std::string(kind) + std::string(id);
}

class Parser {
 public:
  Parser(std::string_view text, std::size_t start, std::size_t end, const PreviewContext& context,
         std::vector<PreviewEdit>& edits)
      : text_(text), end_(end), context_(context), edits_(edits), c_(preview_chars(text, start, end)) {}

  PreviewParse run() {
    const std::size_t n = c_.size();
    std::size_t i = 0;
    while (i < n) i = step(i);
    emphasis_pass();
    return std::move(result_);
  }

 private:
  char32_t at(std::size_t i) const { return i < c_.size() ? c_[i].second : 0; }
  std::size_t byte(std::size_t i) const { return i < c_.size() ? c_[i].first : end_; }
  void edit(std::size_t from, std::size_t to, std::string replacement = {}) {
    edits_.push_back(PreviewEdit{std::move(replacement), byte(from), byte(to)});
  }
  void recurse(std::size_t from, std::size_t to) {
    Parser(text_, byte(from), byte(to), context_, edits_).run();
  }
  std::string_view slice(std::size_t from, std::size_t to) const {
    return text_.substr(byte(from), byte(to) - byte(from));
  }
  const FileRef* file_of(std::string_view destination) const {
    const auto id = file_link_id(destination);
    return id ? find_file_ref(context_.file_refs, *id) : nullptr;
  }

  std::size_t step(std::size_t i) {
    const std::size_t n = c_.size();
    const char32_t c = at(i);
    switch (c) {
      case U'!': {
        if (at(i + 1) != U'[' || i + 1 >= n) return i + 1;
        const auto link = find_inline_link(c_, i + 1);
        if (!link) return i + 1;
        const std::string_view dest = link_destination(slice(link->destination_start, link->destination_end));
        if (const FileRef* file = file_of(dest)) {
          edit(i, link->after, file->name);
        } else {
          edit(i, i + 2);
          recurse(link->text_start, link->text_end);
          edit(link->text_end, link->after);
        }
        return link->after;
      }
      case U'[': return bracket(i);
      case U'\\':
        if (i + 1 < n && is_ascii_punct(at(i + 1))) {
          edit(i, i + 1);
          return i + 2;
        }
        return i + 1;
      case U'`': return backticks(i);
      case U'$': return dollar(i);
      case U'&': return entity(i);
      case U'<': return angle(i);
      case U'*':
      case U'_':
      case U'~': return delimiter_run(i);
      default: return i + 1;
    }
  }

  std::size_t bracket(std::size_t i) {
    const std::size_t n = c_.size();
    if (const auto link = find_inline_link(c_, i)) {
      const std::string_view dest = link_destination(slice(link->destination_start, link->destination_end));
      if (context_.mention_names) {
        if (const auto key = mention_key_of(dest)) {
          const auto found = context_.mention_names->find(*key);
          if (found != context_.mention_names->end()) {
            edit(i, link->after, found->second);
            return link->after;
          }
        }
      }
      if (const FileRef* file = file_of(dest)) {
        edit(i, link->after, file->name);
        return link->after;
      }
      edit(i, i + 1);
      recurse(link->text_start, link->text_end);
      edit(link->text_end, link->after);
      return link->after;
    }
    // A link cut off at the end of the text: its destination runs to the end.
    const auto close = find_closing_bracket(c_, i);
    if (!close || at(*close + 1) != U'(' || *close + 1 >= n) return i + 1;
    for (std::size_t k = *close + 2; k < n; ++k)
      if (is_ws(at(k)) || at(k) == U')') return i + 1;
    edit(i, i + 1);
    recurse(i + 1, *close);
    std::size_t cut_end = n;
    if (n > *close + 2 && at(n - 1) == U'\u2026') cut_end = n - 1;
    edit(*close, cut_end);
    return n;
  }

  std::size_t backticks(std::size_t i) {
    const std::size_t n = c_.size();
    std::size_t run_end = i;
    while (run_end < n && at(run_end) == U'`') ++run_end;
    const std::size_t count = run_end - i;
    std::size_t k = run_end;
    while (k < n) {
      if (at(k) != U'`') {
        ++k;
        continue;
      }
      std::size_t other_end = k;
      while (other_end < n && at(other_end) == U'`') ++other_end;
      if (other_end - k == count) {
        edit(i, run_end);
        edit(k, other_end);
        return other_end;
      }
      k = other_end;
    }
    if (!result_.unclosed_code) result_.unclosed_code = UnclosedCodeSpan{byte(i), count};
    return run_end;
  }

  std::size_t dollar(std::size_t i) {
    const std::size_t n = c_.size();
    if (at(i + 1) == U'$' && i + 1 < n) {
      if (i + 4 > n) return i + 1;
      for (std::size_t k = i + 2; k + 1 < n; ++k) {
        if (at(k) == U'$' && at(k + 1) == U'$') {
          if (k == i + 2) return i + 1;
          edit(i, i + 2);
          edit(k, k + 2);
          return k + 2;
        }
      }
      return i + 1;
    }
    if (i + 1 >= n || is_ws(at(i + 1))) return i + 1;
    for (std::size_t k = i + 1; k < n; ++k) {
      const char32_t c = at(k);
      if (c == U'\n') break;
      if (c == U'\\') {
        ++k;
        continue;
      }
      if (c == U'$' && !is_ws(at(k - 1)) && !(k + 1 < n && is_ascii_digit(at(k + 1)))) {
        edit(i, i + 1);
        edit(k, k + 1);
        return k + 1;
      }
    }
    return i + 1;
  }

  std::size_t entity(std::size_t i) {
    if (context_.raw) return i + 1;
    const std::size_t n = c_.size();
    for (std::size_t k = i + 1; k < n && k <= i + 11; ++k) {
      if (at(k) != U';') continue;
      std::u32string name;
      for (std::size_t m = i + 1; m < k; ++m) name.push_back(at(m));
      const auto value = entity_value(name);
      if (!value) return i + 1;
      std::string replacement;
      append_utf8(replacement, *value);
      edit(i, k + 1, std::move(replacement));
      return k + 1;
    }
    return i + 1;
  }

  std::size_t angle(std::size_t i) {
    if (context_.raw) return i + 1;
    const std::size_t n = c_.size();
    std::size_t k = i + 1;
    while (k < n && at(k) != U'>' && at(k) != U'\n') ++k;
    if (k >= n || at(k) != U'>') return i + 1;
    std::u32string content;
    for (std::size_t m = i + 1; m < k; ++m) content.push_back(at(m));
    if (is_autolink(content)) {
      edit(i, i + 1);
      edit(k, k + 1);
      return k + 1;
    }
    std::u32string_view tag = content;
    if (tag.starts_with(U'/')) tag.remove_prefix(1);
    if ((!tag.empty() && is_ascii_letter(tag[0])) || content.starts_with(U'!') || content.starts_with(U'?')) {
      edit(i, k + 1);
    }
    return k + 1;
  }

  std::size_t delimiter_run(std::size_t i) {
    const std::size_t n = c_.size();
    const char32_t ch = at(i);
    std::size_t run_end = i;
    while (run_end < n && at(run_end) == ch) ++run_end;
    const char32_t before = i == 0 ? U' ' : at(i - 1);
    const char32_t after = run_end >= n ? U' ' : at(run_end);
    const bool left = !is_ws(after) && (!is_markdown_punctuation(after) || is_ws(before) ||
                                        is_markdown_punctuation(before));
    const bool right = !is_ws(before) && (!is_markdown_punctuation(before) || is_ws(after) ||
                                          is_markdown_punctuation(after));
    bool can_open = left;
    bool can_close = right;
    if (ch == U'_') {
      can_open = left && (!right || is_markdown_punctuation(before));
      can_close = right && (!left || is_markdown_punctuation(after));
    }
    if (can_open || can_close) runs_.push_back(Run{ch, i, run_end, can_open, can_close});
    return run_end;
  }

  void emphasis_pass() {
    std::vector<std::size_t> stack;  // indexes into runs_
    for (std::size_t r = 0; r < runs_.size(); ++r) {
      Run& run = runs_[r];
      if (run.can_close) {
        while (run.hi > run.lo && !stack.empty()) {
          std::optional<std::size_t> found;
          for (std::size_t s = stack.size(); s-- > 0;) {
            const Run& opener = runs_[stack[s]];
            if (opener.ch == run.ch && opener.hi > opener.lo) {
              found = s;
              break;
            }
          }
          if (!found) break;
          Run& opener = runs_[stack[*found]];
          const std::size_t k = std::min(opener.hi - opener.lo, run.hi - run.lo);
          edit(opener.hi - k, opener.hi);
          edit(run.lo, run.lo + k);
          opener.hi -= k;
          run.lo += k;
          stack.resize(opener.hi > opener.lo ? *found + 1 : *found);
        }
      }
      if (run.can_open && run.hi > run.lo) stack.push_back(r);
    }
    for (std::size_t s : stack) {
      const Run& run = runs_[s];
      if (run.hi > run.lo)
        result_.unmatched_openers.push_back(
            UnmatchedOpener{byte(run.lo), static_cast<char>(run.ch), run.hi - run.lo});
    }
  }

  std::string_view text_;
  std::size_t end_;
  const PreviewContext& context_;
  std::vector<PreviewEdit>& edits_;
  PreviewChars c_;
  std::vector<Run> runs_;
  PreviewParse result_;
};

}  // namespace

PreviewChars preview_chars(std::string_view text, std::size_t start, std::size_t end) {
  PreviewChars chars;
  chars.reserve(end - start);
  std::size_t at = start;
  while (at < end) {
    const std::size_t here = at;
    chars.emplace_back(here, next_scalar(text, at));
  }
  return chars;
}

std::optional<std::size_t> find_closing_bracket(const PreviewChars& chars, std::size_t open) {
  std::size_t depth = 0;
  for (std::size_t k = open + 1; k < chars.size(); ++k) {
    const char32_t c = chars[k].second;
    if (c == U'\\') {
      ++k;
    } else if (c == U'[') {
      ++depth;
    } else if (c == U']') {
      if (depth == 0) return k;
      --depth;
    }
  }
  return std::nullopt;
}

std::optional<InlineLink> find_inline_link(const PreviewChars& chars, std::size_t open) {
  const auto close = find_closing_bracket(chars, open);
  if (!close || *close + 2 >= chars.size() || chars[*close + 1].second != U'(') return std::nullopt;
  std::size_t depth = 0;
  for (std::size_t k = *close + 2; k < chars.size(); ++k) {
    const char32_t c = chars[k].second;
    if (c == U'\n') return std::nullopt;
    if (c == U'\\') {
      ++k;
    } else if (c == U'(') {
      ++depth;
    } else if (c == U')') {
      if (depth == 0) return InlineLink{open + 1, *close, *close + 2, k, k + 1};
      --depth;
    }
  }
  return std::nullopt;
}

std::string_view link_destination(std::string_view destination) {
  std::string_view d = trim_white_space(destination);
  if (d.starts_with('<')) {
    d.remove_prefix(1);
    return d.substr(0, d.find('>'));
  }
  std::size_t at = 0;
  while (at < d.size()) {
    const std::size_t here = at;
    if (is_ws(next_scalar(d, at))) return d.substr(0, here);
  }
  return d;
}

std::optional<std::string_view> file_link_id(std::string_view destination) {
  if (!destination.starts_with("rux-file:")) return std::nullopt;
  std::string_view id = destination.substr(9);
  id = id.substr(0, id.find('@'));
  if (id.empty()) return std::nullopt;
  return id;
}

const FileRef* find_file_ref(std::span<const FileRef> refs, std::string_view file_id) {
  for (const FileRef& ref : refs)
    if (ref.file_id == file_id) return &ref;
  return nullptr;
}

PreviewParse parse_preview_markdown(std::string_view text, std::size_t start, std::size_t end,
                                    const PreviewContext& context, std::vector<PreviewEdit>& edits) {
  return Parser(text, start, end, context, edits).run();
}

std::optional<ByteRange> map_highlight_range(std::span<const EditMapping> mappings, ByteRange range) {
  auto map = [&](std::size_t p, bool is_start) -> std::size_t {
    std::int64_t shift = 0;
    for (const EditMapping& m : mappings) {
      if (m.source_start >= p) break;
      if (p < m.source_end) return is_start ? m.output_start : m.output_end;
      shift += static_cast<std::int64_t>(m.output_end - m.output_start) -
               static_cast<std::int64_t>(m.source_end - m.source_start);
    }
    return static_cast<std::size_t>(std::max<std::int64_t>(0, static_cast<std::int64_t>(p) + shift));
  };
  const std::size_t start = map(range.first, true);
  const std::size_t end = map(range.second, false);
  if (start >= end) return std::nullopt;
  return ByteRange{start, end};
}

EditedText apply_preview_edits(std::string_view text, std::vector<PreviewEdit> edits,
                               std::span<const ByteRange> ranges) {
  std::stable_sort(edits.begin(), edits.end(), [](const PreviewEdit& a, const PreviewEdit& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  EditedText out;
  out.text.reserve(text.size());
  std::vector<EditMapping> mappings;
  std::size_t cursor = 0;
  for (const PreviewEdit& e : edits) {
    if (e.start < cursor || e.end > text.size() || e.end < e.start) continue;
    out.text.append(text.substr(cursor, e.start - cursor));
    const std::size_t output_start = out.text.size();
    out.text.append(e.replacement);
    mappings.push_back(EditMapping{e.start, e.end, output_start, out.text.size()});
    cursor = e.end;
  }
  out.text.append(text.substr(cursor));
  for (const ByteRange& r : ranges)
    if (auto mapped = map_highlight_range(mappings, r)) out.ranges.push_back(*mapped);
  return out;
}

std::string message_preview_text(std::string_view text, const PreviewContext& context) {
  std::vector<PreviewEdit> edits;
  parse_preview_markdown(text, 0, text.size(), context, edits);
  return collapse_whitespace(apply_preview_edits(text, std::move(edits)).text);
}

std::string truncate_preview(std::string_view text, std::size_t max) {
  std::vector<std::size_t> starts;  // byte of each of the first max + 1 characters
  std::size_t at = 0;
  while (at < text.size() && starts.size() <= max) {
    starts.push_back(at);
    (void)next_scalar(text, at);
  }
  if (starts.size() <= max) return std::string(text);
  std::size_t cut = starts[max];
  std::size_t probe = cut;
  if (!is_ws(next_scalar(text, probe))) {
    for (std::size_t k = max; k-- > 1;) {
      std::size_t p = starts[k];
      if (is_ws(next_scalar(text, p))) {
        if (k >= max / 2) cut = starts[k];
        break;
      }
    }
  }
  std::string out(trim_end(text.substr(0, cut)));
  out.append("\u2026");
  return out;
}

// --- line previews ---------------------------------------------------------------------------

namespace {

bool starts_space_tab_or_end(std::string_view rest) { return rest.empty() || rest[0] == ' ' || rest[0] == '\t'; }

}  // namespace

std::string strip_block_markers(std::string_view input) {
  std::string_view line = input;
  for (;;) {
    const std::string_view before = line;
    if (line.starts_with('>')) line = trim_white_space_start(line.substr(1));
    std::size_t hashes = 0;
    while (hashes < line.size() && line[hashes] == '#') ++hashes;
    if (hashes >= 1 && hashes <= 6 && starts_space_tab_or_end(line.substr(hashes))) {
      line = trim_white_space(line.substr(hashes));
      std::size_t closing = line.size();
      while (closing > 0 && line[closing - 1] == '#') --closing;
      if (closing < line.size() && (closing == 0 || line[closing - 1] == ' ' || line[closing - 1] == '\t'))
        line = trim_end(line.substr(0, closing));
    }
    bool marker = false;
    if (line.starts_with("- ") || line.starts_with("* ") || line.starts_with("+ ")) {
      line = line.substr(2);
      marker = true;
    } else if (line == "*" || line == "+" || line == "-") {
      line = {};
      marker = true;
    } else {
      std::size_t digits = 0;
      while (digits < line.size() && digits < 10 && line[digits] >= '0' && line[digits] <= '9') ++digits;
      if (digits >= 1 && digits <= 9 && digits < line.size() && (line[digits] == '.' || line[digits] == ')') &&
          starts_space_tab_or_end(line.substr(digits + 1))) {
        line = line.substr(std::min(line.size(), digits + 2));
        marker = true;
      }
    }
    if (marker) {
      line = trim_white_space_start(line);
      if (line.starts_with("[ ] ") || line.starts_with("[x] ") || line.starts_with("[X] ")) line = line.substr(4);
    }
    if (line == before) return std::string(line);
  }
}

std::optional<CodeFence> code_fence(std::string_view line) {
  if (line.empty() || (line[0] != '`' && line[0] != '~')) return std::nullopt;
  const char ch = line[0];
  std::size_t n = 0;
  while (n < line.size() && line[n] == ch) ++n;
  if (n < 3) return std::nullopt;
  const std::string_view info = trim_white_space(line.substr(n));
  if (ch == '`' && info.find('`') != std::string_view::npos) return std::nullopt;
  return CodeFence{n, ch, info};
}

bool is_thematic_break(std::string_view line) {
  char ch = 0;
  std::size_t count = 0;
  std::size_t at = 0;
  while (at < line.size()) {
    const char32_t c = next_scalar(line, at);
    if (is_ws(c)) continue;
    if (ch == 0) {
      if (c != U'*' && c != U'-' && c != U'_') return false;
      ch = static_cast<char>(c);
    } else if (c != static_cast<char32_t>(ch)) {
      return false;
    }
    ++count;
  }
  return count >= 3;
}

bool is_table_delimiter_row(std::string_view line) {
  if (line.find('-') == std::string_view::npos || line.find('|') == std::string_view::npos) return false;
  return line.find_first_not_of("-:| \t") == std::string_view::npos;
}

std::string render_message_preview(std::string_view text, const PreviewContext& context, std::size_t max) {
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) {
      if (at < text.size()) lines.push_back(text.substr(at));
      break;
    }
    std::string_view line = text.substr(at, nl - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    at = nl + 1;
  }
  auto prepared = [](std::string_view line) { return strip_block_markers(trim_white_space(line)); };

  std::vector<std::string> pieces;
  bool in_fence = false;
  std::size_t fence_length = 0;
  char fence_character = '`';
  bool in_math = false;
  bool table = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string line = prepared(lines[i]);
    if (in_fence) {
      const auto close = code_fence(line);
      if (close && close->character == fence_character && close->length >= fence_length && close->info.empty())
        in_fence = false;
      else
        pieces.push_back(line);
      continue;
    }
    if (in_math) {
      const std::size_t end = line.find("$$");
      if (end != std::string::npos) {
        pieces.push_back(line.substr(0, end));
        pieces.push_back(message_preview_text(std::string_view(line).substr(end + 2), context));
        in_math = false;
      } else {
        pieces.push_back(line);
      }
      continue;
    }
    if (const auto open = code_fence(line)) {
      in_fence = true;
      fence_length = open->length;
      fence_character = open->character;
      continue;
    }
    if (line.starts_with("$$")) {
      const std::string_view rest = std::string_view(line).substr(2);
      const std::size_t end = rest.find("$$");
      if (end != std::string_view::npos) {
        pieces.emplace_back(rest.substr(0, end));
        pieces.push_back(message_preview_text(rest.substr(end + 2), context));
      } else {
        pieces.emplace_back(rest);
        in_math = true;
      }
      continue;
    }
    if (is_thematic_break(line)) continue;
    if (table && is_table_delimiter_row(line)) continue;
    const bool next_is_delimiter = i + 1 < lines.size() && is_table_delimiter_row(prepared(lines[i + 1]));
    if (line.find('|') != std::string::npos && (next_is_delimiter || table)) {
      std::string row;
      row.reserve(line.size());
      bool escaped = false;
      for (char c : line) {
        if (c == '|' && !escaped) {
          row.push_back(' ');
        } else {
          row.push_back(c);
        }
        escaped = c == '\\' && !escaped;
      }
      pieces.push_back(message_preview_text(row, context));
      table = true;
      continue;
    }
    pieces.push_back(message_preview_text(line, context));
    table = false;
  }
  std::string joined;
  for (const std::string& piece : pieces) {
    if (!joined.empty()) joined.push_back(' ');
    joined.append(piece);
  }
  return truncate_preview(collapse_whitespace(joined), max);
}

MessageQuote unresolved_quote(std::string_view message_id) {
  MessageQuote quote;
  quote.message_id = std::string(message_id);
  return quote;
}

MessageQuote build_message_quote(std::string_view message_id, const ChatMessage* message,
                                 const MentionNames* mention_names) {
  MessageQuote quote = unresolved_quote(message_id);
  if (!message || message->role == ChatRole::System || message->deleted_at) {
    quote.deleted = true;
    return quote;
  }
  quote.author = message->author;
  quote.author_name = message->author_name;
  quote.created_at = message->created_at;
  const PreviewContext context{message->file_links, mention_names, false};
  quote.excerpt = render_message_preview(message_text(message->parts), context, kQuotePreviewChars);
  return quote;
}

// --- search hits ------------------------------------------------------------------------------

std::vector<MentionRename> collect_mention_renames(std::string_view text, const MentionNames& names) {
  std::vector<MentionRename> renames;
  (void)rewrite_mention_links(text, [&](std::string_view display, std::string_view key) -> std::optional<std::string> {
    if (const auto found = names.find(key); found != names.end()) {
      while (display.starts_with('@')) display.remove_prefix(1);
      renames.push_back(MentionRename{std::string(display), found->second});
    }
    return std::nullopt;
  });
  return renames;
}

bool keep_rename(std::span<const MentionRename> renames, std::size_t index) {
  const MentionRename& r = renames[index];
  if (r.old_text == r.current_name) return false;
  for (const MentionRename& other : renames)
    if (other.old_text == r.old_text && other.current_name != r.current_name) return false;
  return true;
}

SearchHitPreview search_hit_preview(std::string_view text, std::span<const ByteRange> ranges,
                                    std::span<const MentionRename> renames, const PreviewContext& context) {
  std::vector<PreviewEdit> edits;
  parse_preview_markdown(text, 0, text.size(), context, edits);

  std::vector<const MentionRename*> kept;
  for (std::size_t i = 0; i < renames.size(); ++i)
    if (keep_rename(renames, i) && !renames[i].old_text.empty()) kept.push_back(&renames[i]);
  std::stable_sort(kept.begin(), kept.end(), [](const MentionRename* a, const MentionRename* b) {
    return a->old_text.size() > b->old_text.size();
  });

  std::vector<ByteRange> accepted;
  auto overlaps = [&](std::size_t s, std::size_t e) {
    for (const auto& [as, ae] : accepted)
      if (s < ae && as < e) return true;
    return false;
  };
  for (const MentionRename* r : kept) {
    std::size_t from = 0;
    while (from <= text.size()) {
      const std::size_t found = text.find(r->old_text, from);
      if (found == std::string_view::npos) break;
      const std::size_t end = found + r->old_text.size();
      bool boundary = end >= text.size();
      if (!boundary) {
        std::size_t probe = end;
        const char32_t next = next_scalar(text, probe);
        const bool alnum = next < 0x80 ? (is_ascii_letter(next) || is_ascii_digit(next))
                                       : (next >= 0xAA && is_unicode_alnum(next));
        boundary = !alnum;
      }
      if (boundary && !overlaps(found, end)) {
        accepted.emplace_back(found, end);
        edits.push_back(PreviewEdit{r->current_name, found, end});
      }
      from = end;
    }
  }
  auto applied = apply_preview_edits(text, std::move(edits), ranges);
  return SearchHitPreview{std::move(applied.text), std::move(applied.ranges)};
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> utf16_ranges(std::string_view text,
                                                                  std::span<const ByteRange> ranges) {
  auto units_before = [&](std::size_t byte) -> std::uint32_t {
    std::uint32_t units = 0;
    std::size_t at = 0;
    while (at < byte && at < text.size()) {
      const char32_t c = next_scalar(text, at);
      units += c > 0xFFFF ? 2 : 1;
    }
    return at == byte ? units : 0;
  };
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  out.reserve(ranges.size());
  for (const auto& [s, e] : ranges) out.emplace_back(units_before(s), units_before(e));
  return out;
}

std::uint64_t text_fingerprint(std::string_view text) {
  const auto digest = sha256(text);
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) value = (value << 8) | digest[i];
  return value;
}

namespace {
constexpr std::string_view kSearchKindNames[] = {"file", "folder", "file_content", "conversation", "message"};
}

std::string_view search_kind_name(SearchKind kind) { return kSearchKindNames[static_cast<std::size_t>(kind)]; }

Result<std::vector<SearchKind>> parse_search_kinds(std::string_view text) {
  std::vector<SearchKind> kinds;
  std::size_t at = 0;
  for (;;) {
    const std::size_t comma = text.find(',', at);
    const std::string_view piece =
        trim_white_space(text.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
    std::optional<SearchKind> kind;
    for (std::size_t i = 0; i < std::size(kSearchKindNames); ++i)
      if (piece == kSearchKindNames[i]) kind = static_cast<SearchKind>(i);
    if (!kind)
      return std::unexpected(AppError::validation("kinds", "unknown",
                                                  "kinds lists file, folder, file_content, conversation or message"));
    kinds.push_back(*kind);
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  return kinds;
}

bool scopes_allow_search_kind(std::span<const std::string> scopes, SearchKind kind) {
  const bool files = kind == SearchKind::File || kind == SearchKind::Folder || kind == SearchKind::FileContent;
  for (const std::string& scope : scopes) {
    if (files && (scope == "files:read" || scope == "files:write")) return true;
    if (!files && (scope == "conversations:read" || scope == "conversations:write")) return true;
  }
  return false;
}

}  // namespace rux::conversations
