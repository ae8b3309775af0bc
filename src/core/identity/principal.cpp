#include "core/identity/principal.hpp"

#include <array>

#include "core/app_state.hpp"
#include "core/identity/oidc_client.hpp"
#include "core/identity/session_tokens.hpp"
#include "core/store/organisation_store.hpp"
#include "core/store/retry_store_read.hpp"
#include "core/store/session_store.hpp"
#include "core/store/user_store.hpp"

namespace rux {

AppError unauthenticated() { return AppError::make(401, "unauthenticated", "a valid session is required"); }

Result<Principal> load_user_principal(const AppState& state, std::optional<SessionRecord> session,
                                      std::string_view organisation_id, std::string_view user_id) {
  auto user = store::retry_store_read(*state.sleeper,
                                      [&] { return state.stores.users->get_user(organisation_id, user_id); });
  if (!user) return std::unexpected(store::store_error_to_app_error(std::move(user.error())));
  // An invited person passes: an invitation may be accepted in a signed-in session.
  if (!*user || (*user)->status == UserStatus::Deactivated) return std::unexpected(unauthenticated());

  // Each read has its own retry budget, measured from its own first attempt.
  auto organisation = store::retry_store_read(
      *state.sleeper, [&] { return state.stores.organisations->get_organisation(organisation_id); });
  if (!organisation) return std::unexpected(store::store_error_to_app_error(std::move(organisation.error())));
  if (!*organisation) return std::unexpected(unauthenticated());

  return Principal{std::move(**user), std::move(**organisation), std::move(session), std::nullopt};
}

namespace {

constexpr std::int64_t kUncheckedRetrySeconds = 30;
// An interval too large for a signed difference of instants counts as zero.
constexpr std::int64_t kLargestCheckInterval = 9'223'372'036'854;

std::int64_t check_interval_seconds(const ServiceConfig& config) {
  const std::int64_t seconds = config.session_check_interval.count();
  return seconds > kLargestCheckInterval ? 0 : seconds;
}

// Redeems the session's refresh token at the issuer: the issuer's verdict on whether
// the person may stay signed in. A session without a refresh token (the desktop
// owner's) has nothing to check.
Result<SessionRecord> refresh_session_tokens(const AppState& state, SessionRecord session) {
  const auto refresh_token = open_session_token(state, session.token_hash, session.refresh_token_enc);
  if (!refresh_token) return session;

  std::expected<TokenSet, TokenRequestError> tokens =
      std::unexpected(TokenRequestError{TokenRequestError::Kind::Failed, "no OpenID Connect client"});
  if (state.oidc_client) {
    const std::array<FormField, 3> form = {FormField{"grant_type", "refresh_token"},
                                           FormField{"refresh_token", *refresh_token},
                                           FormField{"client_id", state.oidc_client->client_id()}};
    tokens = state.oidc_client->request_tokens(form);
  }
  if (!tokens) {
    if (tokens.error().kind == TokenRequestError::Kind::Refused) {
      (void)state.stores.sessions->delete_session(session.token_hash);
      return std::unexpected(unauthenticated());
    }
    // No verdict: look again 30 seconds from now rather than a whole interval later.
    // The compare-and-set is against the instant this check claimed, so it does
    // nothing when another check has moved on since.
    const std::int64_t interval = check_interval_seconds(*state.config);
    if (interval > kUncheckedRetrySeconds) {
      (void)state.stores.sessions->touch_session(session.token_hash, session.checked_at,
                                                 session.checked_at.plus_seconds(kUncheckedRetrySeconds - interval));
    }
    return session;
  }

  // A token the answer leaves out keeps its sealed value.
  if (tokens->refresh_token) {
    auto sealed = seal_session_token(state, session.token_hash, tokens->refresh_token);
    if (!sealed) return std::unexpected(std::move(sealed.error()));
    session.refresh_token_enc = std::move(*sealed);
  }
  if (tokens->id_token) {
    auto sealed = seal_session_token(state, session.token_hash, tokens->id_token);
    if (!sealed) return std::unexpected(std::move(sealed.error()));
    session.id_token_enc = std::move(*sealed);
  }
  auto updated = state.stores.sessions->update_session_tokens(session);
  if (updated && !*updated) return std::unexpected(unauthenticated());  // ended meanwhile
  return session;  // a failed write keeps the old tokens; the request still goes on
}

}  // namespace

Result<Principal> authenticate_session(const AppState& state, std::string_view token) {
  const std::string token_hash = session_token_hash(token);
  auto read =
      store::retry_store_read(*state.sleeper, [&] { return state.stores.sessions->get_session(token_hash); });
  if (!read) return std::unexpected(store::store_error_to_app_error(std::move(read.error())));
  if (!*read) return std::unexpected(unauthenticated());
  SessionRecord session = std::move(**read);

  // The store reads by its own clock; a session that expired since is ended here.
  const Timestamp now = state.clock->now();
  if (session.expires_at <= now) {
    (void)state.stores.sessions->delete_session(token_hash);
    return std::unexpected(unauthenticated());
  }

  // Once per interval the session is checked with its issuer. Of the requests that find
  // the interval over, the one whose compare-and-set on `checked_at` wins runs the
  // check; the others, and a request whose claim failed in the store, go on with the
  // session as read. The check runs inline and reads no stop token: once claimed it
  // runs to its end even when the request that started it is abandoned, so a claimed
  // check is never left half done.
  if (now < session.checked_at.plus_seconds(check_interval_seconds(*state.config))) {
    // checked recently enough
  } else if (auto claimed = state.stores.sessions->touch_session(token_hash, session.checked_at, now);
             claimed && *claimed) {
    session.checked_at = now;
    auto checked = refresh_session_tokens(state, std::move(session));
    if (!checked) return std::unexpected(std::move(checked.error()));
    session = std::move(*checked);
  }

  const std::string organisation_id = session.organisation_id;
  const std::string user_id = session.user_id;
  return load_user_principal(state, std::move(session), organisation_id, user_id);
}

Result<void> ensure_organisation_match(const Principal& caller, std::string_view organisation_id) {
  if (caller.organisation_id() == organisation_id || caller.acts_as_platform_admin()) return {};
  return std::unexpected(AppError::not_found("organisation"));
}

}  // namespace rux
