#include "local/owner_session.hpp"

#include "core/app_state.hpp"
#include "core/store/session_store.hpp"
#include "records/session_record.hpp"

namespace rux::local {

std::expected<OwnerSession, std::string> mint_local_session(AppState& state, const UserRecord& owner) {
  const Timestamp now = state.clock->now();
  MintedSession minted = mint_local_owner_session(*state.random, now, owner.id, owner.organisation_id);
  if (owner.identity) minted.record.subject = owner.identity->subject;
  if (auto created = state.stores.sessions->create_session(minted.record); !created) {
    return std::unexpected(created.error().chain_text());
  }
  if (auto cleared = state.stores.sessions->delete_user_sessions(owner.organisation_id, owner.id,
                                                                 std::string_view(minted.record.token_hash));
      !cleared) {
    return std::unexpected(cleared.error().chain_text());
  }
  return OwnerSession{"Bearer " + minted.token, now};
}

}  // namespace rux::local
