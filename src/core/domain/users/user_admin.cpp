#include "core/domain/users/user_admin.hpp"

#include <boost/json/object.hpp>

#include "base/validators.hpp"
#include "core/app_state.hpp"
#include "core/billing/billing_context.hpp"
#include "core/domain/organisations/organisation_admin.hpp"
#include "core/domain/users/role_grants.hpp"
#include "core/events/build_event.hpp"
#include "core/events/state_stamper.hpp"
#include "core/identity/identity_backend.hpp"
#include "core/identity/me.hpp"
#include "core/identity/principal.hpp"
#include "core/identity/self_update.hpp"
#include "core/identity/step_up.hpp"
#include "core/identity/user_changes.hpp"
#include "core/leases/lease.hpp"
#include "core/store/chat_store.hpp"
#include "core/store/organisation_store.hpp"
#include "core/store/scim_store.hpp"
#include "core/store/session_store.hpp"
#include "core/store/stores.hpp"
#include "core/store/user_store.hpp"
#include "proto/event_messages.hpp"
#include "records/organisation_record.hpp"
#include "records/scim_records.hpp"
#include "records/user_record.hpp"

namespace rux {
namespace {

AppError store_failure(store::StoreError error) { return store::store_error_to_app_error(std::move(error)); }

constexpr int kSeatLeaseAttempts = 50;

// The account's active state at the identity back end; skipped where the back end does
// not manage users or the person has no account there, and a missing account counts as
// done. A reactivated account also has its sessions there ended.
Result<void> set_identity_active(const AppState& state, const UserRecord& person, bool active) {
  if (!person.identity || !state.identity->capabilities().user_management) return {};
  auto set = state.identity->set_user_active(person.identity->subject, active);
  if (!set && set.error().kind != IdentityError::Kind::NotFound) {
    return std::unexpected(auth_error_to_app_error(set.error()));
  }
  if (active) {
    auto ended = state.identity->end_identity_sessions(person.identity->subject);
    if (!ended && ended.error().kind != IdentityError::Kind::NotFound) {
      return std::unexpected(auth_error_to_app_error(ended.error()));
    }
  }
  return {};
}

// The chat integrations' record of when the person was deactivated.
Result<void> record_chat_deactivation(const AppState& state, const UserRecord& person, Timestamp at) {
  if (!state.stores.chat) return {};
  auto recorded = state.stores.chat->set_link_cutoff(person.organisation_id, person.id, at);
  if (!recorded) return std::unexpected(store_failure(std::move(recorded.error())));
  return {};
}

}  // namespace

bool is_owner_level(const Principal& caller) {
  return caller.user.role == UserRole::Owner || caller.acts_as_platform_admin();
}

Result<UserRecord> load_person(const AppState& state, std::string_view organisation_id, std::string_view user_id) {
  auto found = state.stores.users->get_user(organisation_id, user_id);
  if (!found) return std::unexpected(store_failure(std::move(found.error())));
  if (!*found) return std::unexpected(AppError::not_found("user"));
  return std::move(**found);
}

Result<User> get_user(const AppState& state, const Principal& caller, std::string_view organisation_id,
                      std::string_view user_id) {
  if (auto match = ensure_organisation_match(caller, organisation_id); !match) {
    return std::unexpected(std::move(match.error()));
  }
  auto person = load_person(state, organisation_id, user_id);
  if (!person) return std::unexpected(std::move(person.error()));
  return user_view_with_scim(state, *person);
}

Result<User> users_update(const AppState& state, const Principal& caller, std::string_view organisation_id,
                          std::string_view user_id, const UpdateUser& body, bool seat_lease_held) {
  auto loaded = load_person(state, organisation_id, user_id);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  const UserRecord before = *loaded;
  UserRecord after = before;
  std::vector<std::string> changed;

  // A person whom SCIM erases has their SCIM link removed with the erasure, so the
  // link checks below see them as unlinked; no separate erasure mark is kept.
  if (body.display_name || (body.status && *body.status != before.status)) {
    auto managed = scim_managed(state, organisation_id, user_id);
    if (!managed) return std::unexpected(std::move(managed.error()));
    if (*managed) {
      return std::unexpected(AppError::make(
          409, "managed_by_scim", "this person's name and status come from the identity provider through SCIM"));
    }
  }
  if (body.display_name) {
    auto name = validate_text("display_name", *body.display_name, kUserDisplayNameMaxChars);
    if (!name) return std::unexpected(std::move(name.error()));
    set_user_email_and_name(after, after.email, *name);
    changed.emplace_back("display_name");
  }
  if (body.role && *body.role != before.role) {
    if ((*body.role == UserRole::Owner || before.role == UserRole::Owner) && !is_owner_level(caller)) {
      return std::unexpected(
          AppError::make(403, "forbidden", "only owners can change an owner's role or grant ownership"));
    }
    after.role = *body.role;
    changed.emplace_back("role");
  }
  if (body.status && *body.status != before.status) {
    if (*body.status == UserStatus::Invited) {
      return std::unexpected(AppError::validation("status", "status_not_settable",
                                                  "status can only be set to active or deactivated"));
    }
    if (after.role == UserRole::Owner && !is_owner_level(caller)) {
      return std::unexpected(AppError::make(403, "forbidden", "only owners can change an owner's status"));
    }
    after.status = *body.status;
    changed.emplace_back("status");
  }
  if (changed.empty()) return user_view_with_scim(state, before);

  const bool deactivating = after.status == UserStatus::Deactivated && before.status != UserStatus::Deactivated;
  const bool reactivating = before.status == UserStatus::Deactivated && after.status != UserStatus::Deactivated;
  const bool grants_ownership = before.role != UserRole::Owner && after.role == UserRole::Owner;
  const bool promotes_member = before.role == UserRole::Member && after.role == UserRole::Admin;
  if (grants_ownership || promotes_member || deactivating) {
    if (auto fresh = require_step_up(state, caller); !fresh) return std::unexpected(std::move(fresh.error()));
  }

  const auto is_active_owner = [](const UserRecord& u) {
    return u.role == UserRole::Owner && u.status == UserStatus::Active;
  };
  const AppError last_owner =
      AppError::make(409, "last_owner", "the organisation must keep at least one active owner");
  if (is_active_owner(before) && !is_active_owner(after)) {
    auto owners = state.stores.users->count_active_owners(organisation_id);
    if (!owners) return std::unexpected(store_failure(std::move(owners.error())));
    if (*owners <= 1) return std::unexpected(last_owner);
  }

  GrantPlan plan;
  if (after.role != before.role && after.role != UserRole::Owner) {
    auto checked = check_manual_role_grant(state, organisation_id, user_id, kOrganisationTarget,
                                           enum_text(after.role));
    if (!checked) return std::unexpected(std::move(checked.error()));
    plan = std::move(*checked);
  }

  after.updated_at = state.clock->now();
  if (reactivating && !seat_lease_held) {
    return std::unexpected(AppError::make(409, "needs_seat", "reactivation needs the seat lease"));
  }

  const std::optional<std::string_view> actor = caller.user_id();
  auto removed = remove_role_grants(state, organisation_id, plan.remove, actor);
  if (!removed) return std::unexpected(std::move(removed.error()));

  const bool name_changed = after.display_name != before.display_name;
  if (name_changed) {
    if (auto sent = update_identity_name(state, before, after.display_name); !sent) {
      restore_role_grants(state, organisation_id, *removed, actor);
      return std::unexpected(std::move(sent.error()));
    }
  }
  const bool active_changed = deactivating || reactivating;
  if (active_changed) {
    if (auto set = set_identity_active(state, before, reactivating); !set) {
      restore_role_grants(state, organisation_id, *removed, actor);
      if (name_changed) (void)update_identity_name(state, before, before.display_name);
      return std::unexpected(std::move(set.error()));
    }
  }

  const auto stamper = event_stamper(state);
  OutboxEvent event;
  if (deactivating) {
    event = events::build_event(stamper, actor, organisation_id, std::nullopt,
                                events::Payload::user_deactivated(events::UserDeactivated{.user_id = after.id}));
  } else if (reactivating) {
    event = events::build_event(stamper, actor, organisation_id, std::nullopt,
                                events::Payload::user_reactivated(events::UserReactivated{.user_id = after.id}));
  } else {
    event = user_updated_event(stamper, actor, after, changed);
  }
  if (auto written = state.stores.users->update_user(before, after, std::span(&event, 1)); !written) {
    restore_role_grants(state, organisation_id, *removed, actor);
    if (name_changed) (void)update_identity_name(state, before, before.display_name);
    if (active_changed) (void)set_identity_active(state, before, !reactivating);
    return std::unexpected(user_change_conflict_error(std::move(written.error())));
  }

  // The change is stored; what follows for others answers its own failure. No app
  // gateway runs in this program, so there are no frontend grants to drop, and chat
  // placeholders are not kept.
  if (deactivating) {
    if (auto recorded = record_chat_deactivation(state, after, after.updated_at); !recorded) {
      return std::unexpected(std::move(recorded.error()));
    }
    if (auto ended = state.stores.sessions->delete_user_sessions(organisation_id, user_id, std::nullopt); !ended) {
      return std::unexpected(store_failure(std::move(ended.error())));
    }
  }
  if (auto put = put_role_grants(state, organisation_id, plan.add, actor); !put) {
    return std::unexpected(std::move(put.error()));
  }
  return user_view_with_scim(state, after);
}

Result<std::optional<std::uint32_t>> seat_maximum(const AppState& state, std::string_view organisation_id) {
  if (!billing::billing_applies(state, organisation_id)) return std::optional<std::uint32_t>();
  auto context = billing::billing_context(state, organisation_id);
  if (!context) return std::unexpected(std::move(context.error()));
  return context->max_seats;
}

Result<User> with_seat_lease(const AppState& state, std::string_view organisation_id,
                             std::optional<std::uint32_t> max_seats, const std::function<Result<User>()>& work) {
  const leases::LeaseEnv env{state.stores.leases, state.sleeper, leases::SystemKeepAliveTimer::shared(),
                             state.random};
  const leases::LeasePolicy policy{
      .ttl = std::chrono::seconds(30),
      .attempts = kSeatLeaseAttempts,
      .gap = std::chrono::milliseconds(100),
      .busy = AppError::make(409, "seat_change_in_progress", "someone else is adding a person right now; try again")};
  auto lease = leases::take_lease(env, "seats:" + std::string(organisation_id), policy);
  if (!lease) return std::unexpected(std::move(lease.error()));
  const auto outcome = [&]() -> Result<User> {
    auto organisation = state.stores.organisations->get_organisation(organisation_id);
    if (!organisation) return std::unexpected(store_failure(std::move(organisation.error())));
    if (!*organisation) return std::unexpected(AppError::not_found("organisation"));
    if (max_seats && (*organisation)->user_count >= static_cast<std::int64_t>(*max_seats)) {
      boost::json::object details;
      details["max_seats"] = *max_seats;
      return std::unexpected(AppError::make(403, "seat_limit_reached",
                                            "the organisation's plan allows at most " + std::to_string(*max_seats) +
                                                " people")
                                 .with_details(std::move(details)));
    }
    return work();
  }();
  (void)std::move(*lease).release();  // its own failure is ignored; the lease lapses
  return outcome;
}

Result<User> users_seat_change_lease(const AppState& state, const Principal& caller,
                                     std::string_view organisation_id, std::string_view user_id,
                                     const UpdateUser& body) {
  if (auto admin = require_organisation_admin(caller, organisation_id); !admin) {
    return std::unexpected(std::move(admin.error()));
  }
  auto first = users_update(state, caller, organisation_id, user_id, body, false);
  if (first || first.error().code != "needs_seat") return first;
  auto seats = seat_maximum(state, organisation_id);
  if (!seats) return std::unexpected(std::move(seats.error()));
  if (!*seats) return users_update(state, caller, organisation_id, user_id, body, true);
  return with_seat_lease(state, organisation_id, *seats,
                         [&] { return users_update(state, caller, organisation_id, user_id, body, true); });
}

}  // namespace rux
