// Message previews: the plain, single-line rendering of chat Markdown that lists,
// notifications, quotes, replies, search hits and the chat mirror show in place of a
// message. Previews never render Markdown: they remove its syntax and keep the words.
//
// Finding is kept apart from rewriting. `parse_preview_markdown` reads a text once and
// produces edits (a byte range of the input and its replacement); `apply_preview_edits`
// applies them in one pass and carries byte ranges of the input (search highlights)
// over into the result. On top of that: the line-by-line preview of multi-line
// messages (fences, display math, tables, rules, list and heading markers), quote
// excerpts, and the preview of a search hit with its highlights in UTF-16 offsets.
//
// Characters are Unicode scalar values, white space is the Unicode White_Space set, and
// a cut text ends with "…". Nothing here fails: unknown syntax stays as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/app_error.hpp"
#include "core/domain/conversations/text.hpp"
#include "records/chat_message.hpp"

namespace rux::conversations {

// --- inline previews ------------------------------------------------------------------------

struct PreviewEdit {
  std::string replacement;  // empty for a deletion
  std::size_t start = 0;    // byte range of the input, on character boundaries
  std::size_t end = 0;
  friend bool operator==(const PreviewEdit&, const PreviewEdit&) = default;
};

struct PreviewContext {
  std::span<const FileRef> file_refs;          // a rux-file: link shows its file's name
  const MentionNames* mention_names = nullptr;  // none or empty: no mention is named
  bool raw = false;                             // leave "&" entities and "<…>" alone
};

struct UnclosedCodeSpan {
  std::size_t position = 0;  // byte of its first backtick
  std::size_t backticks = 0;
  friend bool operator==(const UnclosedCodeSpan&, const UnclosedCodeSpan&) = default;
};
struct UnmatchedOpener {
  std::size_t position = 0;  // byte of its first remaining delimiter
  char delimiter = '*';
  std::size_t remaining = 0;
  friend bool operator==(const UnmatchedOpener&, const UnmatchedOpener&) = default;
};
struct PreviewParse {
  std::optional<UnclosedCodeSpan> unclosed_code;
  std::vector<UnmatchedOpener> unmatched_openers;  // bottom of the opener stack first
};

// Parses bytes [start, end) of `text` and appends its edits.
PreviewParse parse_preview_markdown(std::string_view text, std::size_t start, std::size_t end,
                                    const PreviewContext& context, std::vector<PreviewEdit>& edits);

using ByteRange = std::pair<std::size_t, std::size_t>;

// Where an applied edit took bytes [source_start, source_end) of the input.
struct EditMapping {
  std::size_t source_start = 0;
  std::size_t source_end = 0;
  std::size_t output_start = 0;
  std::size_t output_end = 0;
};

struct EditedText {
  std::string text;
  std::vector<ByteRange> ranges;  // the given ranges mapped; empty ones dropped
};

// Applies the edits (sorted by start, then end; one that overlaps an applied edit or
// runs past the text is dropped) and maps `ranges` into the result.
[[nodiscard]] EditedText apply_preview_edits(std::string_view text, std::vector<PreviewEdit> edits,
                                             std::span<const ByteRange> ranges = {});
// One range through the mappings; none when the mapped range is empty.
[[nodiscard]] std::optional<ByteRange> map_highlight_range(std::span<const EditMapping> mappings, ByteRange range);

// The plain one-line preview of a whole text (white space collapsed).
[[nodiscard]] std::string message_preview_text(std::string_view text, const PreviewContext& context);

// At most `max` characters: cut at a word break in the second half when there is one,
// then "…"; a text that fits is returned unchanged.
[[nodiscard]] std::string truncate_preview(std::string_view text, std::size_t max);

// The link functions, over the characters of a text.
using PreviewChars = std::vector<std::pair<std::size_t, char32_t>>;  // (byte, scalar)
[[nodiscard]] PreviewChars preview_chars(std::string_view text, std::size_t start, std::size_t end);
struct InlineLink {
  std::size_t text_start = 0;  // character indexes: after "[" .. before "]"
  std::size_t text_end = 0;
  std::size_t destination_start = 0;  // after "(" .. before ")"
  std::size_t destination_end = 0;
  std::size_t after = 0;  // after ")"
};
[[nodiscard]] std::optional<std::size_t> find_closing_bracket(const PreviewChars& chars, std::size_t open);
[[nodiscard]] std::optional<InlineLink> find_inline_link(const PreviewChars& chars, std::size_t open);
[[nodiscard]] std::string_view link_destination(std::string_view destination);
[[nodiscard]] std::optional<std::string_view> file_link_id(std::string_view destination);
[[nodiscard]] const FileRef* find_file_ref(std::span<const FileRef> refs, std::string_view file_id);

// --- line previews and quotes ---------------------------------------------------------------

inline constexpr std::size_t kQuotePreviewChars = 280;
inline constexpr std::size_t kReplyPreviewChars = 280;
inline constexpr std::size_t kChannelPreviewChars = 140;

struct CodeFence {
  std::size_t length = 0;  // 3 or more
  char character = '`';    // '`' or '~'
  std::string_view info;   // the rest of the line, trimmed
};
[[nodiscard]] std::optional<CodeFence> code_fence(std::string_view line);
[[nodiscard]] bool is_thematic_break(std::string_view line);
[[nodiscard]] bool is_table_delimiter_row(std::string_view line);
// The line without its leading block markers (quote, heading, list item, task box).
[[nodiscard]] std::string strip_block_markers(std::string_view line);

// The preview of a multi-line message, at most `max` characters.
[[nodiscard]] std::string render_message_preview(std::string_view text, const PreviewContext& context,
                                                 std::size_t max);

// The quote of message `message_id` as read: `message` when it could be loaded;
// a missing, system or deleted message gives only the id and `deleted`.
[[nodiscard]] MessageQuote build_message_quote(std::string_view message_id, const ChatMessage* message,
                                               const MentionNames* mention_names);
// A quote whose message is not loaded: its id only.
[[nodiscard]] MessageQuote unresolved_quote(std::string_view message_id);

// --- search hits ----------------------------------------------------------------------------

// (old text, current name) of a mention whose name changed since the text was indexed.
struct MentionRename {
  std::string old_text;
  std::string current_name;
};

// The renames of a message's current text: for each mention link whose key `names`
// holds, (its display without leading "@", the current name); the text is not changed.
[[nodiscard]] std::vector<MentionRename> collect_mention_renames(std::string_view text, const MentionNames& names);

struct SearchHitPreview {
  std::string text;
  std::vector<ByteRange> ranges;
};

// The preview of a hit (white space kept, so the ranges stay exact) with old mention
// names replaced by current ones and the highlight ranges mapped into it.
[[nodiscard]] SearchHitPreview search_hit_preview(std::string_view text, std::span<const ByteRange> ranges,
                                                  std::span<const MentionRename> renames,
                                                  const PreviewContext& context);
// Whether rename `index` of the list is used: not a rename to the same text, and no
// other rename of the same old text to another name.
[[nodiscard]] bool keep_rename(std::span<const MentionRename> renames, std::size_t index);

// Byte ranges as UTF-16 code unit offsets; an end off a character boundary becomes 0.
[[nodiscard]] std::vector<std::pair<std::uint32_t, std::uint32_t>> utf16_ranges(std::string_view text,
                                                                                std::span<const ByteRange> ranges);

// The first 8 bytes of the text's SHA-256, big-endian.
[[nodiscard]] std::uint64_t text_fingerprint(std::string_view text);

enum class SearchKind { File, Folder, FileContent, Conversation, Message };
[[nodiscard]] std::string_view search_kind_name(SearchKind kind);
// A comma-separated list of kind names, in the order given, repeats kept; callers treat
// an absent or blank list as no restriction. Unknown or empty pieces are refused.
[[nodiscard]] Result<std::vector<SearchKind>> parse_search_kinds(std::string_view text);
// Whether an API key's scopes let it see results of `kind`.
[[nodiscard]] bool scopes_allow_search_kind(std::span<const std::string> scopes, SearchKind kind);

}  // namespace rux::conversations
