#include "core/domain/conversations/agent_names.hpp"

#include "core/app_state.hpp"
#include "core/domain/conversations/mentions.hpp"
#include "core/domain/conversations/participants.hpp"
#include "core/store/organisation_store.hpp"
#include "core/store/store_error.hpp"

namespace rux::conversations {

Result<std::string> organisation_locale(const AppState& state, std::string_view organisation_id) {
  auto organisation = state.stores.organisations->get_organisation(organisation_id);
  if (!organisation) return std::unexpected(store::store_error_to_app_error(std::move(organisation.error())));
  if (!*organisation || !(*organisation)->default_locale) return std::string("en");
  return std::string(enum_text(*(*organisation)->default_locale));
}

Result<std::vector<SpaceAgent>> space_agents(const AppState&, std::string_view, std::string_view) {
  // No space offers agents of its own yet; the product's name is not translated.
  LocalisedText names{.en = "Rux", .de = "Rux", .fr = "Rux", .es = "Rux", .it = "Rux", .hu = "", .el = ""};
  return std::vector<SpaceAgent>{SpaceAgent{std::string(kBuiltinAgentId), std::move(names)}};
}

MentionNames agent_names_in(std::span<const SpaceAgent> agents, const std::set<std::string>& ids,
                            std::string_view locale) {
  const std::size_t language = language_index(interface_language(locale));
  MentionNames names;
  for (const SpaceAgent& agent : agents) {
    if (!agent.names || !ids.contains(agent.id)) continue;
    std::string name = prompt_safe_name(localised_text_for(*agent.names, language));
    if (name.empty()) continue;
    names.insert_or_assign("agent:" + agent.id, std::move(name));
  }
  return names;
}

Result<MentionNames> resolve_agent_names(const AppState& state, std::string_view organisation_id,
                                         std::string_view space_id, std::span<const std::string_view> texts) {
  std::set<std::string> ids;
  for (std::string_view text : texts) {
    if (text.find("](rux-agent:") == std::string_view::npos) continue;
    for (const std::string& key : extract_mentions(text)) {
      auto parsed = parse_participant_key(key);
      if (parsed && parsed->type == ParticipantType::Agent) ids.insert(std::move(parsed->id));
    }
  }
  if (ids.empty()) return MentionNames{};
  auto locale = organisation_locale(state, organisation_id);
  if (!locale) return std::unexpected(std::move(locale.error()));
  auto agents = space_agents(state, organisation_id, space_id);
  if (!agents) return std::unexpected(std::move(agents.error()));
  return agent_names_in(*agents, ids, *locale);
}

Result<MentionNames> load_mention_names(const AppState& state, std::string_view organisation_id,
                                        std::string_view text, const std::optional<std::string>& space_id) {
  auto names = resolve_mention_names(state, organisation_id, text);
  if (!names) return std::unexpected(std::move(names.error()));
  if (!space_id || space_id->empty()) return names;
  const std::string_view texts[] = {text};
  auto agents = resolve_agent_names(state, organisation_id, *space_id, texts);
  if (!agents) return std::unexpected(std::move(agents.error()));
  names->merge(*agents);
  return names;
}

}  // namespace rux::conversations
