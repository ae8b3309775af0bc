#include "core/domain/users/profiles.hpp"

#include <set>

#include <boost/json/object.hpp>

#include "base/unicode_text.hpp"
#include "base/validators.hpp"
#include "core/agent/ai_settings.hpp"
#include "core/app_state.hpp"
#include "core/domain/conversations/access.hpp"
#include "core/domain/conversations/invitations.hpp"
#include "core/domain/conversations/store_answers.hpp"
#include "core/domain/release_gate/release_gate.hpp"
#include "core/domain/spaces/space_access.hpp"
#include "core/events/build_event.hpp"
#include "core/identity/principal.hpp"
#include "core/store/conversation_people_store.hpp"
#include "core/store/presence_store.hpp"
#include "core/store/scim_store.hpp"
#include "core/store/store_error.hpp"
#include "core/store/stores.hpp"
#include "proto/event_messages.hpp"
#include "core/store/user_store.hpp"
#include "core/store/workspace_store.hpp"
#include "records/profile_records.hpp"
#include "records/user_record.hpp"
#include "records/workspace_member_record.hpp"

namespace rux {

using conversations_detail::from_store;

namespace {

// Gate, no API key, the caller's own organisation.
Result<void> card_checks(const AppState& state, const Principal& caller, std::string_view organisation_id) {
  auto gate = release_gate_status(state);
  if (!gate) return std::unexpected(std::move(gate.error()));
  if (!*gate) return std::unexpected(conversation_people_closed());
  if (auto people_reach = api_keys_never_reach_people_check(caller); !people_reach) return people_reach;
  return ensure_organisation_match(caller, organisation_id);
}

ProfileCard card_of(std::string_view user_id, const UserProfileRecord& record) {
  ProfileCard card;
  card.user_id = std::string(user_id);
  card.title = record.title;
  card.about = record.about;
  card.status = record.status;
  card.do_not_disturb_until = record.do_not_disturb_until;
  return card;
}

Result<std::vector<std::string>> locked_fields(const AppState& state, std::string_view organisation_id,
                                               std::string_view user_id) {
  if (!state.stores.scim) return std::vector<std::string>{};
  auto link = from_store(state.stores.scim->get_scim_user(organisation_id, user_id));
  if (!link) return std::unexpected(std::move(link.error()));
  if (!*link) return std::vector<std::string>{};
  return std::vector<std::string>{"display_name", "email"};
}

Result<bool> presence_hidden(const AppState& state, std::string_view organisation_id, std::string_view user_id,
                             const std::optional<UserProfileRecord>& stored) {
  if (stored && stored->presence_hidden) return true;
  if (!state.stores.presence) return false;
  return from_store(state.stores.presence->is_presence_hidden(organisation_id, user_id));
}

// Trimmed; empty clears; longer than `max` characters is refused at `field`.
Result<std::optional<std::string>> checked_text(std::string_view field, std::string_view text, std::size_t max) {
  const std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty()) return std::optional<std::string>{};
  if (count_scalars(trimmed) > max) return std::unexpected(field_too_long(field, max));
  return std::optional<std::string>(trimmed);
}

}  // namespace

Result<bool> hides_presence(const AppState& state, std::string_view organisation_id, std::string_view user_id) {
  auto stored = from_store(state.stores.conversation_people->get_user_profile(organisation_id, user_id));
  if (!stored) return std::unexpected(std::move(stored.error()));
  return presence_hidden(state, organisation_id, user_id, *stored);
}

Result<ProfileCard> read_profile_card(const AppState& state, const Principal& caller, std::string_view organisation_id,
                                      std::string_view user_id, bool own) {
  if (auto checked = card_checks(state, caller, organisation_id); !checked)
    return std::unexpected(std::move(checked.error()));
  auto user = from_store(state.stores.users->get_user(organisation_id, user_id));
  if (!user) return std::unexpected(std::move(user.error()));
  if (!*user) return std::unexpected(AppError::not_found("user"));

  std::vector<SharedWorkspace> shared;
  if (user_id != caller.user_id()) {
    auto mine = from_store(state.stores.workspaces->list_user_memberships(organisation_id, caller.user_id()));
    if (!mine) return std::unexpected(std::move(mine.error()));
    std::set<std::string, std::less<>> readable;
    for (const WorkspaceMemberRecord& m : *mine) readable.insert(m.workspace_id);
    auto theirs = from_store(state.stores.workspaces->list_user_memberships(organisation_id, user_id));
    if (!theirs) return std::unexpected(std::move(theirs.error()));
    for (const WorkspaceMemberRecord& m : *theirs) {
      if (m.member_type == MemberType::ServiceIdentity || !readable.contains(m.workspace_id)) continue;
      auto space = workspace_deletion_state(state, organisation_id, m.workspace_id);
      if (!space) return std::unexpected(std::move(space.error()));
      if (*space) shared.push_back(SharedWorkspace{(*space)->id, (*space)->name});
    }
    if (shared.empty()) return std::unexpected(AppError::not_found("user"));
  }

  auto stored = from_store(state.stores.conversation_people->get_user_profile(organisation_id, user_id));
  if (!stored) return std::unexpected(std::move(stored.error()));
  ProfileCard card = card_of(user_id, stored->value_or(UserProfileRecord{}));
  card.display_name = (*user)->display_name;
  card.shared_workspaces = std::move(shared);
  auto locked = locked_fields(state, organisation_id, user_id);
  if (!locked) return std::unexpected(std::move(locked.error()));
  card.locked_fields = std::move(*locked);
  if (own) {
    auto hidden = presence_hidden(state, organisation_id, user_id, *stored);
    if (!hidden) return std::unexpected(std::move(hidden.error()));
    card.presence_hidden = *hidden;
  }
  return card;
}

Result<ProfileCard> update_my_profile(const AppState& state, const Principal& caller, std::string_view organisation_id,
                                      const UpdateProfile& body) {
  // 1-3.
  if (auto checked = card_checks(state, caller, organisation_id); !checked)
    return std::unexpected(std::move(checked.error()));
  const std::string& user_id = caller.user_id();
  auto stored = from_store(state.stores.conversation_people->get_user_profile(organisation_id, user_id));
  if (!stored) return std::unexpected(std::move(stored.error()));
  const Timestamp now = state.clock->now();
  UserProfileRecord empty;
  empty.organisation_id = std::string(organisation_id);
  empty.user_id = user_id;
  empty.updated_at = now;
  const UserProfileRecord previous = stored->value_or(std::move(empty));
  auto hidden_now = presence_hidden(state, organisation_id, user_id, *stored);
  if (!hidden_now) return std::unexpected(std::move(hidden_now.error()));
  const bool hidden = body.presence_hidden.value_or(*hidden_now);

  // 4.
  UserProfileRecord next = previous;
  if (body.title) {
    auto title = checked_text("title", *body.title, kProfileTitleMaxChars);
    if (!title) return std::unexpected(std::move(title.error()));
    next.title = std::move(*title);
  }
  if (body.about) {
    auto about = checked_text("about", *body.about, kProfileAboutMaxChars);
    if (!about) return std::unexpected(std::move(about.error()));
    next.about = std::move(*about);
  }
  if (body.status.present) {
    if (!body.status.value) {
      next.status.reset();
    } else {
      const CustomStatusInput& given = *body.status.value;
      auto text = checked_text("status.text", given.text.value_or(""), kStatusTextMaxChars);
      if (!text) return std::unexpected(std::move(text.error()));
      auto emoji = checked_text("status.emoji", given.emoji.value_or(""), kStatusEmojiMaxChars);
      if (!emoji) return std::unexpected(std::move(emoji.error()));
      if (!*text && !*emoji)
        next.status.reset();
      else
        next.status = CustomStatus{std::move(*emoji), std::move(*text), given.until};
    }
  }
  if (body.do_not_disturb_until.present) next.do_not_disturb_until = body.do_not_disturb_until.value;
  next.presence_hidden = hidden;

  // 5.
  std::vector<std::string> changed;
  if (next.title != previous.title) changed.emplace_back("title");
  if (next.about != previous.about) changed.emplace_back("about");
  if (next.status != previous.status) changed.emplace_back("status");
  if (next.do_not_disturb_until != previous.do_not_disturb_until) changed.emplace_back("do_not_disturb_until");
  const bool presence_changed = hidden != *hidden_now;
  if (presence_changed) changed.emplace_back("presence_hidden");

  // 6-7.
  if (presence_changed && state.stores.presence) {
    if (auto w = from_store(state.stores.presence->set_presence_hidden(organisation_id, user_id, hidden)); !w)
      return std::unexpected(std::move(w.error()));
  }
  if (!changed.empty()) {
    next.updated_at = now;
    events::ProfileUpdated updated;
    updated.user_id = user_id;
    updated.changed_fields = changed;
    const events::EventStamper stamper{state.clock, state.ids};
    const OutboxEvent event = events::build_event(stamper, user_id, organisation_id, std::nullopt,
                                                  events::Payload::user_profile_updated(std::move(updated)));
    if (auto w = from_store(state.stores.conversation_people->put_user_profile(next, std::span(&event, 1))); !w)
      return std::unexpected(std::move(w.error()));
  }

  // 9. Hiding takes the person's current presence away at once; a failure is not
  // reported, their reports expire on their own.
  if (presence_changed && hidden && state.stores.presence)
    (void)state.stores.presence->remove_user_presence(organisation_id, user_id);

  // 10.
  ProfileCard card = card_of(user_id, next);
  auto locked = locked_fields(state, organisation_id, user_id);
  if (!locked) return std::unexpected(std::move(locked.error()));
  card.locked_fields = std::move(*locked);
  card.presence_hidden = hidden;
  return card;
}

Result<AgentProfileCard> space_agent_profile(const AppState& state, const Principal& caller,
                                             std::string_view organisation_id, std::string_view workspace_id,
                                             std::string_view agent_id) {
  auto gate = release_gate_status(state);
  if (!gate) return std::unexpected(std::move(gate.error()));
  if (!*gate) return std::unexpected(conversation_people_closed());
  if (auto access = authorize_workspace(state, caller, organisation_id, workspace_id, WorkspaceAction::ReadContent);
      !access)
    return std::unexpected(std::move(access.error()));
  auto stored =
      from_store(state.stores.conversation_people->get_agent_profile(organisation_id, workspace_id, agent_id));
  if (!stored) return std::unexpected(std::move(stored.error()));
  AgentProfileCard card;
  card.id = std::string(agent_id);
  if (*stored) {
    card.custom_description = (*stored)->description;
    card.avatar_file_id = (*stored)->avatar;
    card.owner_user_id = (*stored)->owner_user_id;
    card.may_start_conversations = (*stored)->may_start_conversations;
  }
  // Only the built-in assistant is an agent of a space until packages provide their own.
  if (agent_id != kBuiltinAgentId) return std::unexpected(AppError::not_found("agent"));
  auto ai = effective_ai_settings(state, organisation_id);
  if (!ai) return std::unexpected(std::move(ai.error()));
  card.models = ai->models;
  return card;
}

}  // namespace rux
