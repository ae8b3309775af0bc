#include "core/domain/erasure/person_text.hpp"

#include "core/domain/conversations/mentions.hpp"

namespace rux::erasure {
namespace {

constexpr std::string_view kBlockOpen = "<rux_author>";
constexpr std::string_view kBlockClose = "</rux_author>";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The line starting at `at` (without its line feed, and without a carriage return
// before it), and where the next one starts.
std::pair<std::string_view, std::size_t> line_at(std::string_view text, std::size_t at) {
  const std::size_t nl = text.find('\n', at);
  std::string_view line = text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return {line, nl == std::string_view::npos ? text.size() : nl + 1};
}

// Each author block that names `participant_line` gets its name lines replaced.
std::string rename_author_blocks(std::string_view text, std::string_view participant_line) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find(kBlockOpen, at);
    if (open == std::string_view::npos) break;
    std::size_t close = text.find(kBlockClose, open);
    close = close == std::string_view::npos ? text.size() : close;
    const std::string_view block = text.substr(open, close - open);
    out.append(text.substr(at, open - at));
    bool names_pseudonym = false;
    for (std::size_t p = 0; p < block.size();) {
      const auto [line, next] = line_at(block, p);
      if (line == participant_line) names_pseudonym = true;
      p = next;
    }
    if (!names_pseudonym) {
      out.append(block);
    } else {
      for (std::size_t p = 0; p < block.size();) {
        const auto [line, next] = line_at(block, p);
        if (line.starts_with("name: ")) {
          out.append("name: ").append(kFormerMemberName);
          if (next <= block.size() && block.substr(0, next).ends_with('\n')) out.push_back('\n');
        } else {
          out.append(block.substr(p, next - p));
        }
        p = next;
      }
    }
    at = close;
  }
  out.append(text.substr(std::min(at, text.size())));
  return out;
}

std::string rename_roster_lines(std::string_view text, std::string_view prefix) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const auto [line, next] = line_at(text, at);
    if (line.starts_with(prefix)) {
      out.append(prefix).append(kFormerMemberName);
      if (text.substr(0, next).ends_with('\n')) out.push_back('\n');
    } else {
      out.append(text.substr(at, next - at));
    }
    at = next;
  }
  return out;
}

}  // namespace

std::string erase_person_in_text(std::string_view text, std::string_view user_id, std::string_view pseudonym_id) {
  if (user_id.empty()) return std::string(text);
  const std::string person_key = "user:" + std::string(user_id);
  std::string out = rewrite_mention_links(text, [&](std::string_view, std::string_view key) -> std::optional<std::string> {
    if (key != person_key) return std::nullopt;
    return "[@" + std::string(kFormerMemberName) + "](rux-user:" + std::string(pseudonym_id) + ")";
  });
  replace_all(out, user_id, pseudonym_id);
  const std::string participant_line = "participant: user:" + std::string(pseudonym_id);
  if (out.find(kBlockOpen) != std::string::npos && out.find(participant_line) != std::string::npos)
    out = rename_author_blocks(out, participant_line);
  const std::string roster = "- participant: user:" + std::string(pseudonym_id) + ", name: ";
  if (out.find(roster) != std::string::npos) out = rename_roster_lines(out, roster);
  return out;
}

}  // namespace rux::erasure
