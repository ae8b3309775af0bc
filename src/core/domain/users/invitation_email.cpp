#include "core/domain/users/invitation_email.hpp"

#include "base/ascii.hpp"
#include "base/uuid.hpp"
#include "core/app_state.hpp"
#include "core/domain/users/user_view.hpp"
#include "core/events/state_stamper.hpp"
#include "core/jobs/job_handler.hpp"
#include "core/vault/sealer.hpp"
#include "records/enums.hpp"
#include "records/organisation_record.hpp"
#include "records/user_record.hpp"

namespace rux {

Result<void> ensure_email_available(const AppState& state) {
  if (state.job_queue && state.job_registry && state.job_registry->find(kEmailJobKind)) return {};
  return std::unexpected(AppError::make(
      503, "email_unavailable",
      "email isn't set up for this installation: an administrator has to configure SMTP (SMTP_HOST, EMAIL_FROM, …) "
      "or EMAIL_TRANSPORT for rux-jobs"));
}

Result<OutboxEvent> queue_sealed_email(const AppState& state, std::string_view actor_user_id,
                                       std::string_view organisation_id, const EmailRequest& request,
                                       const UserRecord& recipient) {
  if (!state.sealer) return std::unexpected(AppError::internal());
  vault::EmailJobPayload payload;
  payload.template_key = request.template_key;
  payload.locale = std::string(enum_text(read_stored_locale(recipient.locale).value_or(Locale::En)));
  payload.to = recipient.email;
  payload.recipient_name = recipient.display_name;
  payload.organisation_id = std::string(organisation_id);
  for (const auto& [name, text] : request.vars) payload.vars[name] = text;
  for (const auto& [name, at] : request.dates) payload.dates[name] = at;
  const std::string email_id = state.ids ? state.ids->next().to_string() : new_uuid_v4(*state.random).to_string();
  const auto stamper = event_stamper(state);
  const vault::EmailEventContext where{&stamper, actor_user_id, organisation_id, std::nullopt};
  return vault::seal_email_payload(*state.sealer, email_id, where, payload.template_key, payload);
}

std::string invite_url(std::string_view site, std::string_view slug, std::string_view user_id,
                       std::string_view code) {
  std::string url(site);
  url += "/invite/";
  percent_encode(url, slug, false);
  url += "?user=";
  percent_encode(url, user_id, true);
  url += "&code=";
  percent_encode(url, code, true);
  return url;
}

EmailRequest invitation_request(std::string_view site, const OrganisationRecord& organisation,
                                const UserRecord& invited, std::string_view inviter_name,
                                const std::optional<std::string>& code, Timestamp now) {
  EmailRequest request;
  request.vars.emplace_back("inviter_name", std::string(inviter_name));
  request.vars.emplace_back("role", std::string(enum_text(invited.role)));
  if (code) {
    request.template_key = "invite";
    request.vars.emplace_back("invite_url", invite_url(site, organisation.slug, invited.id, *code));
    request.dates.emplace_back("expires_at", Timestamp{now.seconds + kInviteLinkSeconds, now.nanos});
  } else {
    request.template_key = "invite-external-idp";
    std::string login(site);
    login += "/login/";
    percent_encode(login, organisation.slug, false);
    request.vars.emplace_back("sign_in_url", std::move(login));
  }
  return request;
}

Result<OutboxEvent> invitation_email(const AppState& state, const UserRecord& inviter,
                                     const OrganisationRecord& organisation, const UserRecord& invited,
                                     const std::optional<std::string>& code) {
  const EmailRequest request = invitation_request(state.config->public_base_url, organisation, invited,
                                                  inviter.display_name, code, state.clock->now());
  return queue_sealed_email(state, inviter.id, organisation.id, request, invited);
}

}  // namespace rux
