#include "core/domain/users/user_resets.hpp"

#include "base/ascii.hpp"
#include "core/app_state.hpp"
#include "core/domain/organisations/organisation.hpp"
#include "core/domain/organisations/organisation_admin.hpp"
#include "core/domain/users/invitation_email.hpp"
#include "core/domain/users/user_admin.hpp"
#include "core/events/build_event.hpp"
#include "core/events/state_stamper.hpp"
#include "core/identity/identity_backend.hpp"
#include "core/identity/principal.hpp"
#include "core/identity/step_up.hpp"
#include "core/store/outbox_store.hpp"
#include "core/store/session_store.hpp"
#include "core/store/stores.hpp"
#include "proto/event_messages.hpp"
#include "records/organisation_record.hpp"
#include "records/user_record.hpp"

namespace rux {
namespace {

AppError store_failure(store::StoreError error) { return store::store_error_to_app_error(std::move(error)); }

Result<void> passwords_allowed(const OrganisationRecord& organisation) {
  if (organisation.login_config.password_enabled && !organisation.login_config.sso_enforced) return {};
  return std::unexpected(
      AppError::make(403, "method_disabled", "this sign-in method is not enabled for the organisation"));
}

// Only owners reset an owner's `what`; a deactivated person is reactivated first.
Result<void> may_reset(const Principal& caller, const UserRecord& person, std::string_view what) {
  if (person.role == UserRole::Owner && !is_owner_level(caller)) {
    return std::unexpected(AppError::make(403, "forbidden", "only owners can reset an owner's " + std::string(what)));
  }
  if (person.status == UserStatus::Deactivated) {
    return std::unexpected(AppError::make(409, "user_deactivated",
                                          "reactivate the user before resetting their " + std::string(what)));
  }
  return {};
}

// A refusal that says the thing is already gone counts as done.
template <class T>
Result<void> done_or_gone(const IdentityResult<T>& answer) {
  if (answer || answer.error().kind == IdentityError::Kind::NotFound) return {};
  return std::unexpected(auth_error_to_app_error(answer.error()));
}

}  // namespace

Result<void> send_password_reset(const AppState& state, const OrganisationRecord& organisation,
                                 const UserRecord& person, std::optional<std::string_view> requested_by) {
  if (!state.identity->capabilities().password_reset) {
    return std::unexpected(auth_error_to_app_error(IdentityError::unsupported("password reset")));
  }
  if (auto allowed = passwords_allowed(organisation); !allowed) return allowed;
  if (auto available = ensure_email_available(state); !available) return available;
  if (!person.identity) {
    return std::unexpected(AppError::make(401, "link_invalid", "this link or code has expired or was already used"));
  }
  auto code = state.identity->create_password_reset_code(person.identity->subject);
  if (!code) return std::unexpected(auth_error_to_app_error(code.error()));

  std::string url = state.config->public_base_url + "/password/reset/" + organisation.slug + "?user=" + person.id +
                    "&code=";
  percent_encode(url, *code, true);
  const Timestamp now = state.clock->now();
  EmailRequest request{.template_key = "password-reset",
                       .vars = {{"reset_url", std::move(url)}},
                       .dates = {{"expires_at", Timestamp{now.seconds + kPasswordResetLinkSeconds, now.nanos}}}};
  const std::string requester(requested_by.value_or(""));
  std::vector<OutboxEvent> effects;
  effects.push_back(events::build_event(event_stamper(state), requested_by, organisation.id, std::nullopt,
                                        events::Payload::user_password_reset_requested(events::PasswordResetRequested{
                                            .user_id = person.id, .requested_by = requester})));
  auto mail = queue_sealed_email(state, requester, organisation.id, request, person);
  if (!mail) return std::unexpected(std::move(mail.error()));
  effects.push_back(std::move(*mail));
  if (auto written = state.stores.outbox->append_outbox(effects); !written) {
    return std::unexpected(store_failure(std::move(written.error())));
  }
  return {};
}

Result<void> admin_password_reset(const AppState& state, const Principal& caller, std::string_view organisation_id,
                                  std::string_view user_id) {
  if (auto admin = require_organisation_admin(caller, organisation_id); !admin) return admin;
  auto person = load_person(state, organisation_id, user_id);
  if (!person) return std::unexpected(std::move(person.error()));
  if (auto may = may_reset(caller, *person, "password"); !may) return may;
  auto organisation = load_organisation(state, organisation_id);
  if (!organisation) return std::unexpected(std::move(organisation.error()));
  if (auto allowed = passwords_allowed(*organisation); !allowed) return allowed;
  // The person's sessions at the identity service end before the link goes out.
  if (person->identity && state.identity->capabilities().user_management) {
    if (auto ended = done_or_gone(state.identity->end_identity_sessions(person->identity->subject)); !ended) {
      return ended;
    }
  }
  return send_password_reset(state, *organisation, *person, caller.user_id());
}

Result<void> reset_user_second_factors(const AppState& state, const Principal& caller,
                                       std::string_view organisation_id, std::string_view user_id) {
  if (auto admin = require_organisation_admin(caller, organisation_id); !admin) return admin;
  const Capabilities caps = state.identity->capabilities();
  if (!caps.totp && !caps.passkeys) {
    return std::unexpected(auth_error_to_app_error(IdentityError::unsupported("MFA")));
  }
  auto person = load_person(state, organisation_id, user_id);
  if (!person) return std::unexpected(std::move(person.error()));
  if (auto may = may_reset(caller, *person, "second factors"); !may) return may;
  if (!person->identity) {
    return std::unexpected(AppError::make(409, "no_identity", "this user has not signed in yet"));
  }
  if (auto fresh = require_step_up(state, caller); !fresh) return fresh;

  const OutboxEvent event = events::build_event(
      event_stamper(state), caller.user_id(), organisation_id, std::nullopt,
      events::Payload::user_second_factors_reset(
          events::SecondFactorsReset{.user_id = person->id, .reset_by = caller.user_id()}));
  if (auto appended = state.stores.outbox->append_outbox(std::span(&event, 1)); !appended) {
    return std::unexpected(store_failure(std::move(appended.error())));
  }
  if (auto ended = state.stores.sessions->delete_user_sessions(organisation_id, user_id, std::nullopt); !ended) {
    return std::unexpected(store_failure(std::move(ended.error())));
  }
  const std::string& subject = person->identity->subject;
  auto factors = state.identity->get_mfa_status(subject);
  if (!factors) return std::unexpected(auth_error_to_app_error(factors.error()));
  if (auto removed = done_or_gone(state.identity->remove_totp(subject)); !removed) return removed;
  for (const PasskeyInfo& passkey : factors->passkeys) {
    if (auto removed = done_or_gone(state.identity->remove_passkey(subject, passkey.id)); !removed) return removed;
  }
  return {};
}

}  // namespace rux
