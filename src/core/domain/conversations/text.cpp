#include "core/domain/conversations/text.hpp"

#include <algorithm>
#include <vector>

#include "base/time_text.hpp"
#include "base/unicode_text.hpp"
#include "core/app_state.hpp"
#include "core/domain/conversations/mentions.hpp"
#include "core/domain/conversations/participants.hpp"
#include "core/store/store_error.hpp"
#include "core/store/user_store.hpp"
#include "records/ask_records.hpp"
#include "records/enums.hpp"

namespace rux::conversations {

std::string collapse_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  bool pending_space = false;
  while (at < text.size()) {
    const std::size_t start = at;
    const char32_t c = next_scalar(text, at);
    if (is_unicode_white_space(c)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    out.append(text.substr(start, at - start));
  }
  return out;
}

std::string prompt_safe_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  std::size_t at = 0;
  std::size_t count = 0;
  while (at < name.size() && count < kMaxNameChars) {
    const std::size_t start = at;
    const char32_t c = next_scalar(name, at);
    ++count;
    if (c == U'<') {
      out.append("\u2039");
    } else if (c == U'>') {
      out.append("\u203A");
    } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      out.push_back(' ');
    } else {
      out.append(name.substr(start, at - start));
    }
  }
  return std::string(trim_white_space(out));
}

std::string author_block(const ActorRef& principal, std::string_view name, std::optional<std::string_view> role) {
  std::string out = "<rux_author>\nparticipant: ";
  out.append(actor_key(principal));
  out.append("\nname: ");
  out.append(prompt_safe_name(name));
  out.append("\nworkspace_role: ");
  out.append(role ? *role : std::string_view("none"));
  out.append("\n</rux_author>");
  return out;
}

std::string neutralise_rux_tags(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t lt = text.find('<', at);
    if (lt == std::string_view::npos) break;
    out.append(text.substr(at, lt - at));
    const std::string_view rest = text.substr(lt);
    if (rest.starts_with("<rux_") || rest.starts_with("</rux_")) {
      out.append("\u2039");
    } else {
      out.push_back('<');
    }
    at = lt + 1;
  }
  out.append(text.substr(at));
  return out;
}

std::string escape_markdown(std::string_view text) {
  static constexpr std::string_view kEscaped = "!$&*<>[\\]_`~";
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    if (kEscaped.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string utc_minute_text(Timestamp t) {
  std::int64_t minute_start = t.seconds - t.seconds % 60;
  if (t.seconds % 60 < 0) minute_start -= 60;
  std::string text = format_rfc3339(Timestamp{minute_start, 0});  // ...THH:MM:00Z
  text.resize(text.size() - 4);
  text.push_back('Z');
  return text;
}

namespace {

constexpr std::string_view kLanguages[] = {"en", "de", "fr", "es", "it", "el", "hu"};

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::string interface_language(std::optional<std::string_view> locale) {
  if (!locale) return "en";
  const std::string lower = to_lower_full(trim_white_space(*locale));
  const std::string_view head = std::string_view(lower).substr(0, lower.find_first_of("-_"));
  for (std::string_view code : kLanguages)
    if (head == code) return std::string(code);
  return "en";
}

std::size_t language_index(std::string_view code) {
  const std::string lower = ascii_lower(trim_white_space(code));
  for (std::size_t i = 0; i < std::size(kLanguages); ++i)
    if (lower == kLanguages[i]) return i;
  return 0;
}

const std::string& localised_text_for(const LocalisedText& text, std::size_t index) {
  switch (index) {
    case 1: return text.de;
    case 2: return text.fr;
    case 3: return text.es;
    case 4: return text.it;
    case 5: return text.el.empty() ? text.en : text.el;
    case 6: return text.hu.empty() ? text.en : text.hu;
    default: return text.en;
  }
}

Result<MentionNames> resolve_mention_names(const AppState& state, std::string_view organisation_id,
                                           std::string_view text) {
  std::vector<std::string> ids;
  if (text.find("](rux-user:") != std::string_view::npos) {
    for (const std::string& key : extract_mentions(text)) {
      auto parsed = parse_participant_key(key);
      if (parsed && parsed->type == ParticipantType::User) ids.push_back(std::move(parsed->id));
    }
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  if (ids.size() > kMaxMentionedUsers) ids.resize(kMaxMentionedUsers);

  // The store is synchronous: the lookups run one after another, which bounds the
  // traffic of one text as the batches of 16 would.
  MentionNames names;
  for (const std::string& id : ids) {
    auto user = state.stores.users->get_user(organisation_id, id);
    if (!user) return std::unexpected(store::store_error_to_app_error(std::move(user.error())));
    std::string name = *user ? prompt_safe_name((*user)->display_name) : std::string(kFormerMember);
    if (!name.empty()) names.emplace("user:" + id, std::move(name));
  }
  return names;
}

}  // namespace rux::conversations
