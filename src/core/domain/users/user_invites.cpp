#include "core/domain/users/user_invites.hpp"

#include "base/validators.hpp"
#include "core/app_state.hpp"
#include "core/domain/exports/data_exports.hpp"
#include "core/domain/organisations/organisation.hpp"
#include "core/domain/organisations/organisation_admin.hpp"
#include "core/domain/users/invitation_email.hpp"
#include "core/domain/users/user_admin.hpp"
#include "core/events/build_event.hpp"
#include "core/events/state_stamper.hpp"
#include "core/identity/identity_backend.hpp"
#include "core/identity/me.hpp"
#include "core/identity/people_adding.hpp"
#include "core/identity/principal.hpp"
#include "core/identity/step_up.hpp"
#include "core/identity/user_changes.hpp"
#include "core/store/stores.hpp"
#include "core/store/user_store.hpp"
#include "proto/event_messages.hpp"
#include "records/organisation_record.hpp"
#include "records/user_record.hpp"

namespace rux {
namespace {

AppError store_failure(store::StoreError error) { return store::store_error_to_app_error(std::move(error)); }

AppError email_taken() {
  return AppError::make(409, "email_taken", "a user with this email already exists in the organisation");
}

// The account made at the identity service for a new person, and the invitation code
// it issued (none where it issues none).
struct NewAccount {
  std::string subject;
  std::optional<std::string> code;
};

Result<std::optional<NewAccount>> create_account(const AppState& state, const OrganisationRecord& organisation,
                                                 const ValidatedEmail& email, const std::string& name,
                                                 const std::string& locale) {
  if (!state.identity->capabilities().user_management) return std::optional<NewAccount>();
  if (!organisation.issuer_org_id) {
    return std::unexpected(AppError::make(409, "issuer_org_missing",
                                          "this organisation is not linked to an organisation at the identity provider"));
  }
  auto subject = state.identity->create_user(
      *organisation.issuer_org_id,
      NewIdentityUser{.email = email.address, .display_name = name, .language = locale, .password = std::nullopt});
  if (!subject) return std::unexpected(auth_error_to_app_error(subject.error()));
  NewAccount account{.subject = std::move(*subject), .code = std::nullopt};
  // The invitation code of the new account; a service without invitation links lets
  // the person sign in through the organisation's own page instead.
  auto code = state.identity->invite_user(account.subject);
  if (code) {
    account.code = std::move(*code);
  } else if (code.error().kind != IdentityError::Kind::Unsupported) {
    (void)state.identity->delete_identity(account.subject);
    return std::unexpected(auth_error_to_app_error(code.error()));
  }
  return std::optional<NewAccount>(std::move(account));
}

struct InviteCheck {
  OrganisationRecord organisation;
  UserRecord user;
};

Result<InviteCheck> users_resend_invite_check(const AppState& state, const Principal& caller,
                                              std::string_view organisation_id, std::string_view user_id) {
  if (auto admin = require_organisation_admin(caller, organisation_id); !admin) {
    return std::unexpected(std::move(admin.error()));
  }
  auto organisation = load_organisation(state, organisation_id);
  if (!organisation) return std::unexpected(std::move(organisation.error()));
  auto user = load_person(state, organisation_id, user_id);
  if (!user) return std::unexpected(std::move(user.error()));
  if (user->status != UserStatus::Invited) {
    return std::unexpected(AppError::make(409, "not_invited", "this user has already accepted their invitation"));
  }
  if (user->role == UserRole::Owner && !is_owner_level(caller)) {
    return std::unexpected(AppError::make(403, "forbidden", "only owners can manage owners"));
  }
  return InviteCheck{std::move(*organisation), std::move(*user)};
}

}  // namespace

Result<User> users_create(const AppState& state, const Principal& caller, std::string_view organisation_id,
                          const CreateUser& body) {
  auto organisation = load_organisation(state, organisation_id);
  if (!organisation) return std::unexpected(std::move(organisation.error()));
  if (body.role == UserRole::Owner && !is_owner_level(caller)) {
    return std::unexpected(AppError::make(403, "forbidden", "only owners can add owners"));
  }
  auto email = validate_email(body.email);
  if (!email) return std::unexpected(std::move(email.error()));
  auto name = validate_text("display_name", body.display_name, kUserDisplayNameMaxChars);
  if (!name) return std::unexpected(std::move(name.error()));
  const std::string locale = exports::normalise_locale(body.locale.value_or(""));
  if (auto available = ensure_email_available(state); !available) {
    return std::unexpected(std::move(available.error()));
  }
  auto existing = state.stores.users->find_user_by_email(organisation_id, email->address_lower);
  if (!existing) return std::unexpected(store_failure(std::move(existing.error())));
  if (*existing) return std::unexpected(email_taken());

  auto account = create_account(state, *organisation, *email, *name, locale);
  if (!account) return std::unexpected(std::move(account.error()));
  // From here on every failure removes the account again; its own failure is ignored.
  const auto fail = [&](AppError error) -> Result<User> {
    if (*account) (void)state.identity->delete_identity((*account)->subject);
    return std::unexpected(std::move(error));
  };

  const Timestamp now = state.clock->now();
  std::optional<UserIdentity> identity;
  if (*account) identity = UserIdentity{state.config->issuer_url, (*account)->subject};
  UserRecord record = new_user_record(NewUser{.id = state.ids->next().to_string(),
                                              .organisation_id = std::string(organisation_id),
                                              .email = email->address,
                                              .display_name = *name,
                                              .role = body.role,
                                              .identity = identity},
                                      now);
  record.status = UserStatus::Invited;
  record.locale = locale;
  record.invite_sent_at = now;

  const auto stamper = event_stamper(state);
  std::vector<OutboxEvent> effects;
  effects.push_back(events::build_event(stamper, caller.user_id(), organisation_id, std::nullopt,
                                        events::Payload::user_created(events::UserCreated{
                                            .user_id = record.id,
                                            .email = record.email,
                                            .display_name = record.display_name,
                                            .role = std::string(enum_text(record.role)),
                                            .status = std::string(enum_text(record.status))})));
  effects.push_back(events::build_event(
      stamper, caller.user_id(), organisation_id, std::nullopt,
      events::Payload::user_invited(
          events::UserInvited{.user_id = record.id, .role = std::string(enum_text(record.role))})));
  auto mail = invitation_email(state, caller.user, *organisation, record,
                               *account ? (*account)->code : std::optional<std::string>());
  if (!mail) return fail(std::move(mail.error()));
  effects.push_back(std::move(*mail));

  if (auto written = state.stores.users->create_user(record, effects); !written) {
    if (written.error().is_conflict()) return fail(email_taken());
    return fail(store_failure(std::move(written.error())));
  }
  return user_view(record, *state.config);
}

Result<User> create_user(const AppState& state, const Principal& caller, std::string_view organisation_id,
                         const CreateUser& body) {
  if (auto admin = require_organisation_admin(caller, organisation_id); !admin) {
    return std::unexpected(std::move(admin.error()));
  }
  if (auto adding = require_people_adding(state.identity->capabilities().members); !adding) {
    return std::unexpected(std::move(adding.error()));
  }
  if (body.role == UserRole::Owner || body.role == UserRole::Admin) {
    if (auto fresh = require_step_up(state, caller); !fresh) return std::unexpected(std::move(fresh.error()));
  }
  auto seats = seat_maximum(state, organisation_id);
  if (!seats) return std::unexpected(std::move(seats.error()));
  if (!*seats) return users_create(state, caller, organisation_id, body);
  return with_seat_lease(state, organisation_id, *seats,
                         [&] { return users_create(state, caller, organisation_id, body); });
}

Result<void> resend_invite(const AppState& state, const Principal& caller, std::string_view organisation_id,
                           std::string_view user_id) {
  if (auto adding = require_people_adding(state.identity->capabilities().members); !adding) return adding;
  auto checked = users_resend_invite_check(state, caller, organisation_id, user_id);
  if (!checked) return std::unexpected(std::move(checked.error()));
  if (auto available = ensure_email_available(state); !available) return available;

  std::optional<std::string> code;
  if (state.identity->capabilities().user_management && checked->user.identity) {
    auto issued = state.identity->invite_user(checked->user.identity->subject);
    if (!issued) return std::unexpected(auth_error_to_app_error(issued.error()));
    code = std::move(*issued);
  }

  for (int attempt = 0; attempt < kUserWriteAttempts; ++attempt) {
    auto before = load_person(state, organisation_id, user_id);
    if (!before) return std::unexpected(std::move(before.error()));
    if (before->status != UserStatus::Invited) {
      return std::unexpected(AppError::make(409, "not_invited", "this user has already accepted their invitation"));
    }
    UserRecord after = *before;
    after.invite_sent_at = after.updated_at = state.clock->now();
    std::vector<OutboxEvent> effects;
    effects.push_back(events::build_event(
        event_stamper(state), caller.user_id(), organisation_id, std::nullopt,
        events::Payload::user_invited(
            events::UserInvited{.user_id = after.id, .role = std::string(enum_text(after.role))})));
    auto mail = invitation_email(state, caller.user, checked->organisation, after, code);
    if (!mail) return std::unexpected(std::move(mail.error()));
    effects.push_back(std::move(*mail));
    auto written = state.stores.users->update_user(*before, after, effects);
    if (written) return {};
    if (is_user_changed_conflict(written.error())) continue;
    return std::unexpected(user_change_conflict_error(std::move(written.error())));
  }
  return std::unexpected(user_changed_error());
}

Result<void> revoke_invite(const AppState& state, const Principal& caller, std::string_view organisation_id,
                           std::string_view user_id) {
  auto checked = users_resend_invite_check(state, caller, organisation_id, user_id);
  if (!checked) return std::unexpected(std::move(checked.error()));
  auto managed = scim_managed(state, organisation_id, user_id);
  if (!managed) return std::unexpected(std::move(managed.error()));
  if (*managed) {
    return std::unexpected(
        AppError::make(409, "managed_by_scim", "SCIM provisions this person; remove them in the identity provider"));
  }
  if (state.identity->capabilities().user_management && checked->user.identity) {
    auto deleted = state.identity->delete_identity(checked->user.identity->subject);
    if (!deleted && deleted.error().kind != IdentityError::Kind::NotFound) {
      return std::unexpected(auth_error_to_app_error(deleted.error()));
    }
  }
  const OutboxEvent event =
      events::build_event(event_stamper(state), caller.user_id(), organisation_id, std::nullopt,
                          events::Payload::user_invite_revoked(events::UserInviteRevoked{.user_id = checked->user.id}));
  if (auto deleted = state.stores.users->delete_user(checked->user, std::span(&event, 1)); !deleted) {
    return std::unexpected(store_failure(std::move(deleted.error())));
  }
  return {};
}

}  // namespace rux
