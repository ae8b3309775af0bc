#include "core/domain/conversations/mentions.hpp"

#include <algorithm>

#include "core/domain/conversations/participants.hpp"

namespace rux {

namespace {

constexpr std::string_view kOpening = "](rux-";

bool is_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The last "[" in [from, to) not escaped by an odd run of backslashes.
std::optional<std::size_t> opening_bracket(std::string_view text, std::size_t from, std::size_t to) {
  std::size_t end = to;
  while (end > from) {
    const auto at = text.rfind('[', end - 1);
    if (at == std::string_view::npos || at < from) return std::nullopt;
    std::size_t slashes = 0;
    while (at >= from + slashes + 1 && text[at - slashes - 1] == '\\') ++slashes;
    if (slashes % 2 == 0) return at;
    end = at;
  }
  return std::nullopt;
}

}  // namespace

std::string rewrite_mention_links(std::string_view text, const MentionReplace& replace) {
  std::string out;
  out.reserve(text.size());
  std::size_t cursor = 0;
  while (true) {
    const auto d = text.find(kOpening, cursor);
    if (d == std::string_view::npos) break;
    const std::string_view after = text.substr(d + 2);
    std::string_view kind;
    std::size_t prefix = 0;
    if (after.starts_with("rux-user:")) {
      kind = "user";
      prefix = 9;
    } else if (after.starts_with("rux-agent:")) {
      kind = "agent";
      prefix = 10;
    }
    std::optional<std::size_t> close;
    std::optional<std::size_t> open;
    if (prefix != 0) {
      const std::size_t id_start = d + 2 + prefix;
      std::size_t id_end = id_start;
      while (id_end < text.size() && is_id_char(text[id_end])) ++id_end;
      if (id_end > id_start && id_end < text.size() && text[id_end] == ')') {
        close = id_end;
        open = opening_bracket(text, cursor, d);
      }
      if (close && open) {
        out.append(text.substr(cursor, *open - cursor));
        std::string key(kind);
        key += ':';
        key.append(text.substr(id_start, id_end - id_start));
        const std::string_view display = text.substr(*open + 1, d - *open - 1);
        if (auto replaced = replace(display, key)) {
          out += *replaced;
        } else {
          out.append(text.substr(*open, *close + 1 - *open));
        }
        cursor = *close + 1;
        continue;
      }
    }
    out.append(text.substr(cursor, d + 2 - cursor));
    cursor = d + 2;
  }
  out.append(text.substr(cursor));
  return out;
}

std::vector<std::string> extract_mentions(std::string_view text) {
  std::vector<std::string> keys;
  (void)rewrite_mention_links(text, [&](std::string_view, std::string_view key) -> std::optional<std::string> {
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.emplace_back(key);
    return std::nullopt;
  });
  return keys;
}

std::string message_text(const std::vector<ChatPart>& parts) {
  std::string out;
  bool first = true;
  for (const auto& part : parts) {
    const auto* t = std::get_if<TextPart>(&part);
    if (!t) continue;
    if (!first) out += '\n';
    out += t->text;
    first = false;
  }
  return out;
}

std::string message_text(const ChatMessage& message) { return message_text(message.parts); }

std::string plain_mention_text(const std::vector<ChatPart>& parts) {
  return rewrite_mention_links(message_text(parts), [](std::string_view display, std::string_view) {
    while (display.starts_with('@')) display.remove_prefix(1);
    return std::optional<std::string>(display);
  });
}

std::vector<std::string> user_mention_ids(const std::vector<std::string>& keys) {
  std::vector<std::string> ids;
  for (const auto& key : keys)
    if (auto id = user_id_from_key(key)) ids.push_back(std::move(*id));
  return ids;
}

std::vector<std::string> message_mentions(const ChatMessage& message) {
  std::vector<std::string> ids = user_mention_ids(message.mentions);
  if (message.role != ChatRole::Assistant) return ids;
  for (auto& id : user_mention_ids(extract_mentions(message_text(message))))
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(std::move(id));
  return ids;
}

}  // namespace rux
