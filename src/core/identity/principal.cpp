#include "core/identity/principal.hpp"

#include "core/app_state.hpp"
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

Result<Principal> authenticate_session(const AppState& state, std::string_view token) {
  const std::string token_hash = session_token_hash(token);
  auto session =
      store::retry_store_read(*state.sleeper, [&] { return state.stores.sessions->get_session(token_hash); });
  if (!session) return std::unexpected(store::store_error_to_app_error(std::move(session.error())));
  if (!*session) return std::unexpected(unauthenticated());
  // The store reads by its own clock; a session that expired since is ended here.
  if ((*session)->expires_at <= state.clock->now()) {
    (void)state.stores.sessions->delete_session(token_hash);
    return std::unexpected(unauthenticated());
  }
  const std::string organisation_id = (*session)->organisation_id;
  const std::string user_id = (*session)->user_id;
  return load_user_principal(state, std::move(**session), organisation_id, user_id);
}

Result<void> ensure_organisation_match(const Principal& caller, std::string_view organisation_id) {
  if (caller.organisation_id() == organisation_id || caller.acts_as_platform_admin()) return {};
  return std::unexpected(AppError::not_found("organisation"));
}

}  // namespace rux
