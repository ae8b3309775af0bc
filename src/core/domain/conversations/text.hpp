// Small texts of conversations that go to people and to the model: names made safe for
// previews and prompt blocks, the block that introduces a message's author, Markdown
// escaping, the language of agent names, and the guard that keeps outside text from
// opening or closing a `<rux_…>` block of a turn's model-facing text.
//
// The current names of mentioned people (`resolve_mention_names`) live here too: a
// mention link carries the name its author typed, people should see the current one.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/app_error.hpp"
#include "base/time.hpp"
#include "records/actor_ref.hpp"

namespace rux {
struct AppState;
struct LocalisedText;
}  // namespace rux

namespace rux::conversations {

// Split on Unicode white space, the words joined by one space.
[[nodiscard]] std::string collapse_whitespace(std::string_view text);

// A display name fit for previews and prompts: "<" and ">" become "‹" and "›", control
// characters (below U+0020, U+007F to U+009F) a space; at most 80 characters, trimmed.
inline constexpr std::size_t kMaxNameChars = 80;
[[nodiscard]] std::string prompt_safe_name(std::string_view name);

// The five lines that introduce a message's author to the model:
// <rux_author>, participant: <kind>:<id>, name: <safe name>, workspace_role: <role|none>,
// </rux_author>.
[[nodiscard]] std::string author_block(const ActorRef& principal, std::string_view name,
                                       std::optional<std::string_view> role);

// Outside text (a message, a name, a channel purpose, an answer) must not open or close
// a block of the model-facing text: every "<rux_" and "</rux_" loses its "<" to "‹", so
// nobody forges an author or acting-for block by typing one. Everything else stays.
[[nodiscard]] std::string neutralise_rux_tags(std::string_view text);

// A backslash before each of ! $ & * < > [ \ ] _ ` ~; every other character copied.
[[nodiscard]] std::string escape_markdown(std::string_view text);

// "2026-12-17T09:05Z": the UTC instant cut to its minute.
[[nodiscard]] std::string utc_minute_text(Timestamp t);

// The language of agent names: `interface_language` of an optional locale ("en" unless
// it names one of en, de, fr, es, it, el, hu), `language_index` of a code (0 to 6; an
// unknown code gives 0) and the text of that index (el and hu fall back to en).
[[nodiscard]] std::string interface_language(std::optional<std::string_view> locale);
[[nodiscard]] std::size_t language_index(std::string_view code);
[[nodiscard]] const std::string& localised_text_for(const LocalisedText& text, std::size_t index);

// mention key ("user:<id>", "agent:<id>") -> current display name.
using MentionNames = std::map<std::string, std::string, std::less<>>;

inline constexpr std::size_t kMaxMentionedUsers = 200;
inline constexpr std::size_t kMentionLookupBatch = 16;
inline constexpr std::string_view kFormerMember = "Former member";

// The current names of the people one text mentions: the first 200 user ids in byte
// order, each looked up in the organisation's users; a user the store does not hold is
// "Former member", a name that comes out empty adds no entry. A store failure is
// answered through the store-error mapping, with no partial map. Blocking.
[[nodiscard]] Result<MentionNames> resolve_mention_names(const AppState& state, std::string_view organisation_id,
                                                         std::string_view text);

}  // namespace rux::conversations
