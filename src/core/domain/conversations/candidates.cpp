#include "core/domain/conversations/candidates.hpp"

#include <algorithm>

#include "base/unicode_text.hpp"
#include "core/app_state.hpp"
#include "core/domain/conversations/access.hpp"
#include "core/domain/conversations/invitations.hpp"
#include "core/domain/conversations/participants.hpp"
#include "core/domain/conversations/store_answers.hpp"
#include "core/identity/principal.hpp"
#include "core/store/stores.hpp"
#include "core/store/user_store.hpp"
#include "core/store/workspace_store.hpp"
#include "records/user_record.hpp"

namespace rux {

using conversations_detail::from_store;

namespace {

bool holds(std::string_view text, std::string_view needle) {
  return needle.empty() || to_lower_full(text).find(needle) != std::string::npos;
}

}  // namespace

Result<ParticipantCandidateList> list_participant_candidates(const AppState& state, const Principal& caller,
                                                             std::string_view organisation_id,
                                                             std::string_view workspace_id,
                                                             std::string_view conversation_id,
                                                             const std::optional<std::string>& q) {
  auto loaded = load_conversation_for_people(state, caller, organisation_id, workspace_id, conversation_id);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  if (!is_active_user_participant(loaded->people.participants, caller.user_id()))
    return std::unexpected(not_a_participant());
  const std::string needle = q ? to_lower_full(trim_white_space(*q)) : std::string();
  std::vector<std::string> taken;
  for (const ParticipantRecord& p : loaded->people.participants)
    if (p.state == ParticipantState::Active) taken.push_back(participant_key(p));
  const auto is_taken = [&](const std::string& key) { return std::find(taken.begin(), taken.end(), key) != taken.end(); };

  ParticipantCandidateList list;
  std::optional<std::string> cursor;
  do {
    auto members = from_store(state.stores.workspaces->list_members(organisation_id, workspace_id, {cursor, 100}));
    if (!members) return std::unexpected(std::move(members.error()));
    cursor = members->next_cursor;
    for (const WorkspaceMemberRecord& member : members->items) {
      if (member.member_type != MemberType::User) continue;
      std::string key = "user:" + member.user_id;
      if (is_taken(key)) continue;
      auto user = from_store(state.stores.users->get_user(organisation_id, member.user_id));
      if (!user) return std::unexpected(std::move(user.error()));
      if (!*user || (*user)->status == UserStatus::Deactivated) continue;
      if (!holds((*user)->display_name, needle) && !holds((*user)->email, needle)) continue;
      list.items.push_back(ParticipantCandidate{std::move(key), ParticipantType::User, member.user_id,
                                                (*user)->display_name});
    }
  } while (cursor);

  // Only the built-in assistant is served as an agent of a space until packages provide
  // agents of their own.
  const std::string agent_id(kBuiltinAgentId);
  std::string key = "agent:" + agent_id;
  if (!is_taken(key) && holds(agent_id, needle))
    list.items.push_back(ParticipantCandidate{std::move(key), ParticipantType::Agent, agent_id, std::nullopt});
  return list;
}

}  // namespace rux
