// E-mail to people is never sent by the request that causes it. The request makes sure
// a mail worker exists (ensure_email_available), builds the e-mail as a sealed job
// payload (queue_sealed_email) and hands the resulting `email.requested` event, with
// its pending e-mail, to the same store write as its data: both commit or neither.
// The mail worker of the job kind `email.send` sends it later.
//
// Invitations use two templates: `invite` when the identity service issued an
// invitation code (the link carries it and expires 72 hours on), `invite-external-idp`
// otherwise (the person signs in through the organisation's login page).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/app_error.hpp"
#include "base/time.hpp"
#include "proto/outbox_event.hpp"

namespace rux {

struct AppState;
struct OrganisationRecord;
struct UserRecord;

inline constexpr std::string_view kEmailJobKind = "email.send";
inline constexpr std::int64_t kInviteLinkSeconds = 259'200;

struct EmailRequest {
  std::string template_key;
  std::vector<std::pair<std::string, std::string>> vars;
  std::vector<std::pair<std::string, Timestamp>> dates;
};

// Passes when this installation has a job queue with a worker for `email.send`; else
// 503 `email_unavailable`. Called before anything is changed.
[[nodiscard]] Result<void> ensure_email_available(const AppState& state);

// The `email.requested` effect of one e-mail to `recipient`, sealed; 500 `internal`
// when sealing fails. Writes nothing.
[[nodiscard]] Result<OutboxEvent> queue_sealed_email(const AppState& state, std::string_view actor_user_id,
                                                     std::string_view organisation_id, const EmailRequest& request,
                                                     const UserRecord& recipient);

// "<site>/invite/<slug>?user=<id>&code=<code>", each part percent-encoded so that a
// code or slug can't add parameters or leave the path.
[[nodiscard]] std::string invite_url(std::string_view site, std::string_view slug, std::string_view user_id,
                                     std::string_view code);

// The invitation request for `invited` by `inviter_name`: with a code the `invite`
// template, its link and its expiry; without one `invite-external-idp` and the login
// page.
[[nodiscard]] EmailRequest invitation_request(std::string_view site, const OrganisationRecord& organisation,
                                              const UserRecord& invited, std::string_view inviter_name,
                                              const std::optional<std::string>& code, Timestamp now);

// invitation_request sealed by queue_sealed_email, with the inviter as actor.
[[nodiscard]] Result<OutboxEvent> invitation_email(const AppState& state, const UserRecord& inviter,
                                                   const OrganisationRecord& organisation, const UserRecord& invited,
                                                   const std::optional<std::string>& code);

}  // namespace rux
