// Sessions in memory, under their token hash. Unlike the database, this store never
// compares `expires_at` with the time: an expired session is answered, listed and
// updated until something deletes it. The session lookup judges expiry itself and
// deletes what has expired.
#include "core/store/session_store.hpp"

#include "core/store/memory/memory_stores.hpp"

namespace rux::store::memory {

namespace {

struct SessionTables {
  KeyedTable<1, SessionRecord> sessions;  // token hash
};

class MemorySessionStore final : public MemoryBacked<SessionStore> {
 public:
  using MemoryBacked::MemoryBacked;

  StoreResult<void> create_session(const SessionRecord& session) override {
    return mem().run([&](MemoryState& state) -> StoreResult<void> {
      sessions(state).put({session.token_hash}, session);
      return {};
    });
  }

  StoreResult<bool> update_session_tokens(const SessionRecord& session) override {
    return update(session.token_hash, [&](SessionRecord& stored) {
      stored.refresh_token_enc = session.refresh_token_enc;
      stored.id_token_enc = session.id_token_enc;
      return true;
    });
  }

  StoreResult<bool> mark_session_reauthenticated(std::string_view token_hash, Timestamp at) override {
    return update(token_hash, [&](SessionRecord& stored) {
      stored.reauthenticated_at = at;
      return true;
    });
  }

  StoreResult<std::optional<SessionRecord>> get_session(std::string_view token_hash) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::optional<SessionRecord>> {
      return sessions(state).find({token_hash});
    });
  }

  StoreResult<bool> touch_session(std::string_view token_hash, Timestamp read_checked_at,
                                  Timestamp new_checked_at) override {
    return update(token_hash, [&](SessionRecord& stored) {
      if (stored.checked_at != read_checked_at) return false;
      stored.checked_at = new_checked_at;
      return true;
    });
  }

  StoreResult<void> delete_session(std::string_view token_hash) override {
    return mem().run([&](MemoryState& state) -> StoreResult<void> {
      sessions(state).erase({token_hash});
      return {};
    });
  }

  StoreResult<bool> take_session(std::string_view token_hash, Timestamp read_checked_at) override {
    return mem().run([&](MemoryState& state) -> StoreResult<bool> {
      auto& table = sessions(state);
      const SessionRecord* stored = table.find_stored({token_hash});
      if (!stored || stored->checked_at != read_checked_at) return false;
      table.erase({token_hash});
      return true;
    });
  }

  StoreResult<void> delete_user_sessions(std::string_view organisation_id, std::string_view user_id,
                                         std::optional<std::string_view> spare_token_hash) override {
    return mem().run([&](MemoryState& state) -> StoreResult<void> {
      sessions(state).erase_prefix_if(KeyedTable<1, SessionRecord>::Prefix<0>{},
                                      [&](const auto&, const SessionRecord& s) {
                                        return s.organisation_id == organisation_id && s.user_id == user_id &&
                                               (!spare_token_hash || s.token_hash != *spare_token_hash);
                                      });
      return {};
    });
  }

  StoreResult<std::vector<SessionRecord>> list_user_sessions(std::string_view organisation_id,
                                                             std::string_view user_id) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::vector<SessionRecord>> {
      std::vector<SessionRecord> out;
      sessions(state).for_each(KeyedTable<1, SessionRecord>::Prefix<0>{}, [&](const auto&, const SessionRecord& s) {
        if (s.organisation_id == organisation_id && s.user_id == user_id) out.push_back(s);
      });
      return out;
    });
  }

 private:
  static KeyedTable<1, SessionRecord>& sessions(MemoryState& state) { return state.tables<SessionTables>().sessions; }

  // Finds the session and lets `change` edit it in place (or decline by answering false).
  template <class Change>
  StoreResult<bool> update(std::string_view token_hash, Change change) {
    return mem().run([&](MemoryState& state) -> StoreResult<bool> {
      SessionRecord* stored = sessions(state).find_mutable({token_hash});
      return stored && change(*stored);
    });
  }
};

}  // namespace

std::shared_ptr<SessionStore> make_session_store(std::shared_ptr<MemoryStore> store) {
  return std::make_shared<MemorySessionStore>(std::move(store));
}

}  // namespace rux::store::memory
