// The acting principal: who a request or a job acts for, loaded and checked from the
// stores. A person's principal is their user record (never deactivated), their
// organisation and, when the request came through one, the session. A service
// identity's principal carries a person part built from the identity and the details
// of the key it came through; those details are what mark it as a service identity.
//
// Every store read here goes through retry_store_read, so a briefly busy database is
// waited for (100 ms, then 400 ms, within 2 s) before a request is refused. A refusal
// never says which check failed: a missing user, a deactivated one, a missing
// organisation and an unknown session all answer 401 "a valid session is required".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.hpp"
#include "base/time.hpp"
#include "records/organisation_record.hpp"
#include "records/session_record.hpp"
#include "records/user_record.hpp"

namespace rux {

struct AppState;

// What a service identity's principal adds; absent for people.
struct ServiceIdentityDetails {
  std::optional<std::string> api_key_id;
  std::optional<std::string> share_link_id;
  std::optional<Timestamp> key_expires_at;
  friend bool operator==(const ServiceIdentityDetails&, const ServiceIdentityDetails&) = default;
};

struct Principal {
  UserRecord user;  // a service identity: built from the identity
  OrganisationRecord organisation;
  std::optional<SessionRecord> session;
  std::optional<ServiceIdentityDetails> service_identity;

  [[nodiscard]] const std::string& organisation_id() const { return user.organisation_id; }
  [[nodiscard]] const std::string& user_id() const { return user.id; }
  // A platform administrator acting as themselves, not through a service identity.
  [[nodiscard]] bool acts_as_platform_admin() const { return user.platform_admin && !service_identity; }
};

// 401 `unauthenticated` "a valid session is required": every refused credential.
[[nodiscard]] AppError unauthenticated();

// The person's principal in that organisation, carrying `session` when given. Blocking:
// two store reads, each under the store-read retry.
[[nodiscard]] Result<Principal> load_user_principal(const AppState& state, std::optional<SessionRecord> session,
                                                    std::string_view organisation_id, std::string_view user_id);

// The principal of a presented session token: the live session under the token's
// SHA-256, then its person. An unknown or expired session is 401 (an expired one is
// deleted on the way). Once per `session_check_interval` a session is checked with its
// issuer by redeeming its refresh token: a refusal ends the session (401), an issuer
// that gives no verdict is asked again 30 seconds later. Blocking: store reads and,
// once per interval, a call to the issuer.
[[nodiscard]] Result<Principal> authenticate_session(const AppState& state, std::string_view token);

// Passes for a caller of that organisation, and for a platform administrator acting as
// themselves; otherwise 404 `not_found` "organisation not found", so that an
// organisation the caller may not see looks like one that does not exist.
[[nodiscard]] Result<void> ensure_organisation_match(const Principal& caller, std::string_view organisation_id);

}  // namespace rux
