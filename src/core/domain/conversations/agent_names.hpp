// The names of agents wherever chat text is shown outside the live conversation:
// previews, the assistant's view of mentions and conversation titles in search. A
// mention link of an agent reads as the name the space's agent carries in the
// organisation's language; names are looked up each time, nothing is kept between calls.
//
// The agents a space can use are, for now, the built-in assistant alone: it is "Rux" in
// every language.
#pragma once

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "core/domain/conversations/text.hpp"
#include "records/ask_records.hpp"

namespace rux {
struct AppState;
}  // namespace rux

namespace rux::conversations {

// An agent the space can use; no names when its definition could not be resolved.
struct SpaceAgent {
  std::string id;
  std::optional<LocalisedText> names;
};

// The organisation's language code ("en", "de", ...): "en" without an organisation or
// without a default locale.
[[nodiscard]] Result<std::string> organisation_locale(const AppState& state, std::string_view organisation_id);

// The agents that the space can use, in order.
[[nodiscard]] Result<std::vector<SpaceAgent>> space_agents(const AppState& state, std::string_view organisation_id,
                                                           std::string_view space_id);

// "agent:<id>" -> name of each listed agent in `ids`, in the language of `locale`,
// made safe for previews; an agent without names or whose name comes out empty gets no
// entry, and of several entries of one id the last wins.
[[nodiscard]] MentionNames agent_names_in(std::span<const SpaceAgent> agents, const std::set<std::string>& ids,
                                          std::string_view locale);

// The names of the agents mentioned in `texts`. Texts without an agent mention cost no
// read at all.
[[nodiscard]] Result<MentionNames> resolve_agent_names(const AppState& state, std::string_view organisation_id,
                                                       std::string_view space_id,
                                                       std::span<const std::string_view> texts);

// The people mentioned in `text`, and with a (non-empty) space the agents too.
[[nodiscard]] Result<MentionNames> load_mention_names(const AppState& state, std::string_view organisation_id,
                                                      std::string_view text,
                                                      const std::optional<std::string>& space_id);

}  // namespace rux::conversations
