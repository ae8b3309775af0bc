#include "core/domain/conversations/reply_stats.hpp"

#include <algorithm>

#include "base/unicode_text.hpp"
#include "core/app_state.hpp"
#include "core/domain/conversations/authors.hpp"
#include "core/domain/conversations/mentions.hpp"
#include "core/domain/conversations/preview.hpp"
#include "core/domain/conversations/store_answers.hpp"
#include "core/store/conversation_store.hpp"

namespace rux::conversations {

using conversations_detail::from_store;

namespace {

constexpr std::size_t kScanWindow = 4096;  // bytes a destination or code span may run

// The byte offset just after the first `n` characters (the text's size when shorter).
std::size_t offset_after_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t seen = 0; i < text.size() && seen < n; ++seen) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return i;
}

bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }

// A line break at `i` followed by nothing but spaces and tabs up to the next line
// break or the end.
bool blank_line_at(std::string_view text, std::size_t i) {
  if (i >= text.size() || text[i] != '\n') return false;
  std::size_t j = i + 1;
  while (j < text.size() && is_space_or_tab(text[j])) ++j;
  return j == text.size() || text[j] == '\n';
}

std::size_t run_length(std::string_view text, std::size_t i, char c) {
  std::size_t j = i;
  while (j < text.size() && text[j] == c) ++j;
  return j - i;
}

// A fence opening at line start `i`: its character and run length, else none.
std::optional<std::pair<char, std::size_t>> fence_at(std::string_view text, std::size_t i) {
  std::size_t j = i;
  while (j < text.size() && j - i < 3 && text[j] == ' ') ++j;
  if (j >= text.size() || (text[j] != '`' && text[j] != '~')) return std::nullopt;
  const char c = text[j];
  const std::size_t n = run_length(text, j, c);
  if (n < 3) return std::nullopt;
  if (c == '`') {
    const std::size_t end = std::min(text.find('\n', j), text.size());
    if (text.substr(j + n, end - (j + n)).find('`') != std::string_view::npos) return std::nullopt;
  }
  return std::pair{c, n};
}

// The offset after the line that closes a fence of `n` characters `c`, starting the
// search at line start `i`; none when the block never closes.
std::optional<std::size_t> fence_end(std::string_view text, std::size_t i, char c, std::size_t n) {
  while (i < text.size()) {
    std::size_t j = i;
    while (j < text.size() && j - i < 3 && text[j] == ' ') ++j;
    const std::size_t run = run_length(text, j, c);
    std::size_t k = j + run;
    while (k < text.size() && is_space_or_tab(text[k])) ++k;
    const std::size_t line_end = std::min(text.find('\n', i), text.size());
    if (run >= n && k == line_end) return line_end;
    if (line_end == text.size()) return std::nullopt;
    i = line_end + 1;
  }
  return std::nullopt;
}

// The offset of the `)` that closes a destination starting at `i` (just after "("),
// none when it runs past the window or into a blank line.
std::optional<std::size_t> destination_end(std::string_view text, std::size_t i) {
  const std::size_t limit = std::min(text.size(), i + kScanWindow);
  int depth = 1;
  for (std::size_t j = i; j < limit; ++j) {
    const char c = text[j];
    if (blank_line_at(text, j)) return std::nullopt;
    if (c == '\\') {
      ++j;
    } else if ((c == '"' || c == '\'') && j > i && (text[j - 1] == ' ' || text[j - 1] == '\t' || text[j - 1] == '\n')) {
      const std::size_t close = text.find(c, j + 1);
      if (close == std::string_view::npos || close >= limit) return std::nullopt;
      j = close;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      return j;
    }
  }
  return std::nullopt;
}

// The offset after the code span opened by the run of `n` backticks ending at `i`,
// none when no run of exactly that length closes it in the window before a blank line.
std::optional<std::size_t> code_span_end(std::string_view text, std::size_t i, std::size_t n) {
  const std::size_t limit = std::min(text.size(), i + kScanWindow);
  for (std::size_t j = i; j < limit; ++j) {
    if (blank_line_at(text, j)) return std::nullopt;
    if (text[j] != '`') continue;
    const std::size_t run = run_length(text, j, '`');
    if (run == n) return j + run;
    j += run - 1;
  }
  return std::nullopt;
}

// Where a cut before `cut` must move to so that no link opened before it is split.
std::size_t link_safe_cut(std::string_view text, std::size_t cut) {
  std::vector<std::size_t> openings;
  std::size_t earliest = cut;
  bool line_start = true;
  for (std::size_t i = 0; i < text.size();) {
    if (i >= cut && (openings.empty() || openings.front() >= cut)) break;
    const char c = text[i];
    if (line_start) {
      line_start = false;
      if (auto fence = fence_at(text, i)) {
        const std::size_t opening_line_end = std::min(text.find('\n', i), text.size());
        if (opening_line_end == text.size()) break;
        auto end = fence_end(text, opening_line_end + 1, fence->first, fence->second);
        if (!end) break;  // an unclosed block ends the scan
        i = *end;
        continue;
      }
    }
    if (c == '\n') {
      if (blank_line_at(text, i)) openings.clear();
      line_start = true;
      ++i;
    } else if (c == '\\') {
      i += 2;
    } else if (c == '`') {
      const std::size_t n = run_length(text, i, '`');
      i = code_span_end(text, i + n, n).value_or(i + n);
    } else if (c == '[') {
      openings.push_back(i > 0 && text[i - 1] == '!' ? i - 1 : i);
      ++i;
    } else if (c == ']' && i + 1 < text.size() && text[i + 1] == '(') {
      std::optional<std::size_t> start;
      if (!openings.empty()) {
        start = openings.back();
        openings.pop_back();
      }
      if (auto end = destination_end(text, i + 2)) {
        if (start && *start < cut && *end >= cut) earliest = std::min(earliest, *start);
        i = *end + 1;
      } else {
        ++i;
      }
    } else if (c == ']') {
      if (!openings.empty()) openings.pop_back();
      ++i;
    } else {
      ++i;
    }
  }
  return earliest;
}

}  // namespace

CutText cut_markdown_text(std::string_view text, std::size_t max_chars) {
  if (count_scalars(text) <= max_chars) return CutText{std::string(text), false};
  std::size_t cut = offset_after_chars(text, max_chars);
  if (const std::size_t lf = text.substr(0, cut).rfind('\n');
      lf != std::string_view::npos && count_scalars(text.substr(0, lf)) >= max_chars / 2)
    cut = lf;
  cut = link_safe_cut(text, cut);
  return CutText{std::string(text.substr(0, cut)), true};
}

ReplyPreview reply_preview(const ChatMessage& message, const MentionNames* names) {
  ReplyPreview preview;
  preview.message_id = message.id;
  preview.author = message.author;
  preview.author_name = message.author_name;
  preview.created_at = message.created_at;
  preview.mentions = message.mentions;
  if (message.author && message.author->type == ActorKind::PlatformUser && message.origin) {
    if (message.origin->source == MessageSource::Slack) preview.author_platform = Platform::Slack;
    if (message.origin->source == MessageSource::Teams) preview.author_platform = Platform::Teams;
  }
  const std::string text = message_text(message.parts);
  PreviewContext context;
  context.file_refs = message.file_links;
  context.mention_names = names;
  preview.excerpt = render_message_preview(text, context, kReplyExcerptChars);
  if (preview.excerpt.empty() && !message.attachments.empty()) {
    std::string files;
    for (const ChatAttachment& a : message.attachments) {
      if (!files.empty()) files += ", ";
      files += collapse_whitespace(a.name);
    }
    preview.excerpt = truncate_preview(files, kReplyExcerptChars);
  }
  CutText cut = cut_markdown_text(text);
  preview.text = std::move(cut.text);
  preview.text_cut = cut.cut;
  return preview;
}

Result<std::optional<ChatMessage>> first_thread_message(const AppState& state, const ConversationRecord& conversation) {
  auto rows = from_store(
      state.stores.conversations->list_first_messages(conversation.organisation_id, conversation.id, kThreadPostWindow));
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::sort(rows->begin(), rows->end(), [](const StoredMessage& a, const StoredMessage& b) { return a.seq < b.seq; });
  for (const StoredMessage& row : *rows) {
    auto message = parse_chat_message(row.chat_json, conversation);
    if (!message || message->role == ChatRole::System) continue;
    if (message->deleted_at) return std::optional<ChatMessage>{};
    return std::optional<ChatMessage>(std::move(*message));
  }
  return std::optional<ChatMessage>{};
}

Result<std::optional<std::vector<ChatMessage>>> latest_replies(const AppState& state,
                                                               const ConversationRecord& conversation) {
  if (!conversation.reply_stats) return std::optional<std::vector<ChatMessage>>{};
  if (conversation.reply_stats->count == 0) return std::optional(std::vector<ChatMessage>{});
  auto rows = from_store(state.stores.conversations->list_last_messages(conversation.organisation_id, conversation.id,
                                                                        kLatestReplyWindow));
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::vector<ChatMessage> replies = rux::latest_replies(conversation, std::move(*rows));
  for (ChatMessage& reply : replies) fill_message_author(conversation, reply);
  return std::optional(std::move(replies));
}

}  // namespace rux::conversations
