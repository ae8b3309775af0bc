#include "core/agent/tools/reply_file_links.hpp"

#include <algorithm>
#include <map>

#include "base/unicode_text.hpp"
#include "core/agent/tools/markdown_links.hpp"
#include "core/app_state.hpp"
#include "core/domain/conversations/authors.hpp"
#include "core/store/conversation_store.hpp"

namespace rux::tools {

namespace {

constexpr std::size_t kMaxFileIdBytes = 512;
constexpr std::size_t kMaxVersionDigits = 10;

struct LinkTarget {
  std::string file_id;
  std::optional<std::int64_t> version;
  friend bool operator==(const LinkTarget&, const LinkTarget&) = default;
};

bool valid_file_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxFileIdBytes) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
  });
}

std::optional<LinkTarget> link_target(const FoundLink& link) {
  if (link.image || trim_white_space(link.text).empty()) return std::nullopt;
  const std::string_view target = link.target;
  const std::size_t at = target.find('@');
  LinkTarget out;
  out.file_id = std::string(target.substr(0, at));
  if (!valid_file_id(out.file_id)) return std::nullopt;
  if (at != std::string_view::npos) {
    const std::string_view digits = target.substr(at + 1);
    if (digits.empty() || digits.size() > kMaxVersionDigits) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');  // ten digits fit
    }
    if (value < 1) return std::nullopt;
    out.version = value;
  }
  return out;
}

// The distinct targets in first-seen order, at most kMaxLinkedFiles file ids.
std::vector<LinkTarget> kept_targets(const std::vector<ChatPart>& parts) {
  std::vector<LinkTarget> kept;
  std::vector<std::string> ids;
  for (const ChatPart& part : parts) {
    const auto* text = std::get_if<TextPart>(&part);
    if (!text) continue;
    for (const FoundLink& link : find_prefixed_links(text->text, kFileLinkPrefix)) {
      std::optional<LinkTarget> target = link_target(link);
      if (!target) continue;
      if (std::find(ids.begin(), ids.end(), target->file_id) == ids.end()) {
        if (ids.size() >= kMaxLinkedFiles) continue;
        ids.push_back(target->file_id);
      }
      if (std::find(kept.begin(), kept.end(), *target) == kept.end()) kept.push_back(std::move(*target));
    }
  }
  return kept;
}

const FileRef* find_known(const std::vector<FileRef>& known, std::string_view id) {
  auto it = std::find_if(known.begin(), known.end(), [&](const FileRef& f) { return f.file_id == id; });
  return it == known.end() ? nullptr : &*it;
}

}  // namespace

void collect_file_links(const std::vector<ChatPart>& parts, std::vector<FileRef>& known) {
  for (const ChatPart& part : parts)
    if (const auto* call = std::get_if<ToolCallPart>(&part))
      for (const FileRef& file : call->files)
        if (!find_known(known, file.file_id)) known.push_back(file);
}

std::vector<FileRef> reply_file_links(const AppState& state, const std::vector<ChatPart>& reply_parts,
                                      const ConversationRecord& conversation, const FileReach& reach) {
  const std::vector<LinkTarget> targets = kept_targets(reply_parts);
  if (targets.empty()) return {};

  std::vector<FileRef> known;
  collect_file_links(reply_parts, known);
  const bool all_known = std::all_of(targets.begin(), targets.end(),
                                     [&](const LinkTarget& t) { return find_known(known, t.file_id) != nullptr; });
  if (!all_known && state.stores.conversations) {
    auto rows = state.stores.conversations->list_messages(conversation.organisation_id, conversation.id);
    if (rows)
      for (const StoredMessage& row : *rows)
        if (auto message = parse_chat_message(row.chat_json, conversation)) collect_file_links(message->parts, known);
  }

  std::map<std::string, std::optional<FileRef>, std::less<>> looked_up;
  std::optional<std::vector<std::string>> spaces;  // listed on the first lookup that needs them
  const auto reachable = [&]() -> const std::vector<std::string>& {
    if (!spaces) {
      spaces.emplace();
      if (conversation.workspace_id) {
        spaces->push_back(*conversation.workspace_id);
        if (reach.connected_spaces)
          if (auto connected = reach.connected_spaces(*conversation.workspace_id))
            spaces->insert(spaces->end(), connected->begin(), connected->end());
      }
    }
    return *spaces;
  };
  const auto look_up = [&](const std::string& id) -> std::optional<FileRef> {
    if (auto it = looked_up.find(id); it != looked_up.end()) return it->second;
    std::optional<FileRef> found;
    if (reach.load_entry)
      for (const std::string& space : reachable()) {
        auto entry = reach.load_entry(space, id);
        if (!entry || !*entry) continue;
        found = std::move(**entry);
        found->workspace_id =
            space == conversation.workspace_id ? std::nullopt : std::optional<std::string>(space);
        break;
      }
    looked_up.emplace(id, found);
    return found;
  };

  std::vector<FileRef> links;
  for (const LinkTarget& target : targets) {
    std::optional<FileRef> file;
    if (const FileRef* k = find_known(known, target.file_id)) file = *k;
    else file = look_up(target.file_id);
    if (!file) continue;
    file->version = target.version;
    links.push_back(std::move(*file));
  }
  return links;
}

}  // namespace rux::tools
