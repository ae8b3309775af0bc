#include "local/local_seed.hpp"

#include <cstdlib>

#include "base/unicode_text.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "core/app_state.hpp"
#include "core/domain/spaces/space_rules.hpp"
#include "core/events/build_event.hpp"
#include "core/store/organisation_store.hpp"
#include "core/store/user_store.hpp"
#include "proto/event_messages.hpp"

namespace rux::local {

namespace {

// The users of an organisation are read a page at a time while looking for the owner.
constexpr std::uint32_t kUserPage = 100;

std::optional<std::string> usable_name(const EnvLookup& env, const char* variable) {
  std::optional<std::string> value = env(variable);
  if (!value || !is_valid_utf8(*value) || trim_white_space(*value).empty()) return std::nullopt;
  return value;
}

std::string new_id(AppState& state) { return state.ids->next().to_string(); }

}  // namespace

EnvLookup process_environment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

std::string local_owner_display_name(const EnvLookup& env) {
  if (auto user = usable_name(env, "USER")) return std::move(*user);
  if (auto user = usable_name(env, "USERNAME")) return std::move(*user);
  return "Me";
}

std::string_view default_space_name(std::optional<Locale> locale) { return default_workspace_name(locale); }

SeedResult<std::optional<LocalOrganisation>> find_local_organisation(AppState& state) {
  auto found = state.stores.organisations->get_organisation_by_slug(kLocalSlug);
  if (!found) return std::unexpected(found.error().chain_text());
  if (!*found) return std::optional<LocalOrganisation>();
  OrganisationRecord organisation = std::move(**found);

  std::optional<UserRecord> owner;
  store::PageRequest page{.cursor = std::nullopt, .limit = kUserPage};
  while (!owner) {
    auto users = state.stores.users->list_users(organisation.id, std::nullopt, page);
    if (!users) return std::unexpected(users.error().chain_text());
    for (UserRecord& user : users->items) {
      if (user.identity && user.identity->issuer == kLocalIssuer) {
        owner = std::move(user);
        break;
      }
    }
    if (owner || !users->next_cursor) break;
    page.cursor = std::move(users->next_cursor);
  }
  if (!owner) return std::unexpected(std::string(kNoOwner));

  const SpaceMember admin{owner->id, WorkspaceRole::Admin};
  if (auto space = ensure_default_space(state, organisation.id, {&admin, 1}); !space) {
    return std::unexpected(space.error().message);
  }
  return LocalOrganisation{std::move(organisation), std::move(*owner)};
}

SeedResult<LocalOrganisation> create_local_organisation(AppState& state, const EnvLookup& env) {
  const Timestamp now = state.clock->now();
  OrganisationRecord organisation;
  organisation.id = new_id(state);
  organisation.slug = std::string(kLocalSlug);
  organisation.name = std::string(kLocalName);
  organisation.created_at = organisation.updated_at = now;

  UserRecord owner = new_user_record(
      NewUser{.id = new_id(state),
              .organisation_id = organisation.id,
              .email = std::string(kLocalOwnerEmail),
              .display_name = local_owner_display_name(env),
              .role = UserRole::Owner,
              .identity = UserIdentity{std::string(kLocalIssuer), new_uuid_v4(*state.random).to_string()}},
      now);

  const events::EventStamper stamper{state.clock, state.ids};
  const OutboxEvent recorded[] = {
      events::build_event(stamper, std::nullopt, organisation.id, std::nullopt,
                          events::Payload::organisation_created({.organisation_id = organisation.id,
                                                                 .slug = organisation.slug,
                                                                 .name = organisation.name})),
      events::build_event(stamper, std::nullopt, organisation.id, std::nullopt,
                          events::Payload::user_created({.user_id = owner.id,
                                                         .email = owner.email,
                                                         .display_name = owner.display_name,
                                                         .role = std::string(enum_text(owner.role)),
                                                         .status = std::string(enum_text(owner.status))})),
  };
  if (auto created = state.stores.organisations->create_organisation_with_owner(organisation, owner, recorded);
      !created) {
    return std::unexpected(created.error().chain_text());
  }

  const SpaceMember admin{owner.id, WorkspaceRole::Admin};
  if (auto space = ensure_default_space(state, organisation.id, {&admin, 1}); !space) {
    return std::unexpected(space.error().message);
  }
  return LocalOrganisation{std::move(organisation), std::move(owner)};
}

}  // namespace rux::local
