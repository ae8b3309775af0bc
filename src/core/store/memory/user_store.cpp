// Users in memory, per organisation in id order, with the organisation's user count.
// No index on the e-mail: the probe of `create_user` walks the organisation's users
// inside the same critical section as the insert, which keeps `email_lower` unique.
// update_user checks and merges by checked_user_update (core/store/people_rules.hpp),
// with every user of the organisation as stored under the lock.
#include "core/store/user_store.hpp"

#include <algorithm>

#include "core/store/memory/memory_stores.hpp"
#include "core/store/memory/people_tables.hpp"
#include "core/store/memory/workspace_tables.hpp"
#include "core/store/people_rules.hpp"

namespace rux::store::memory {

namespace {

using Users = KeyedTable<2, UserRecord>;

// Adds `delta` to the organisation's user count, when it exists; never below 0.
void adjust_user_count(PeopleTables& tables, std::string_view organisation_id, std::int64_t delta) {
  if (OrganisationRecord* o = tables.organisations.find_mutable({organisation_id})) {
    o->user_count = std::max<std::int64_t>(0, o->user_count + delta);
  }
}

class MemoryUserStore final : public MemoryBacked<UserStore> {
 public:
  using MemoryBacked::MemoryBacked;

  StoreResult<void> create_user(const UserRecord& user, std::span<const OutboxEvent> events) override {
    return mem().write(events, [&](MemoryState& state) -> StoreResult<void> {
      PeopleTables& tables = people(state);
      bool taken = false;
      tables.users.for_each<1>({user.organisation_id}, [&](const auto&, const UserRecord& u) {
        taken = taken || u.email_lower == user.email_lower;
      });
      if (taken) return std::unexpected(StoreError::conflict("user email"));
      tables.users.put({user.organisation_id, user.id}, user);
      if (counts_as_user(user)) adjust_user_count(tables, user.organisation_id, +1);
      return {};
    });
  }

  StoreResult<std::optional<UserRecord>> get_user(std::string_view organisation_id,
                                                  std::string_view user_id) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::optional<UserRecord>> {
      return people(state).users.find({organisation_id, user_id});
    });
  }

  StoreResult<std::optional<UserRecord>> find_user_by_email(std::string_view organisation_id,
                                                            std::string_view email_lower) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::optional<UserRecord>> {
      std::optional<UserRecord> found;
      people(state).users.for_each<1>({organisation_id}, [&](const auto&, const UserRecord& u) {
        if (!found && u.email_lower == email_lower) found = u;
      });
      return found;
    });
  }

  StoreResult<Page<UserRecord>> list_users(std::string_view organisation_id, std::optional<std::string_view> filter,
                                           const PageRequest& page) override {
    std::vector<UserRecord> users =
        mem().run([&](MemoryState& state) { return people(state).users.list<1>({organisation_id}); });
    // Copied out in id order, so the stable sort leaves equal addresses in id order.
    std::stable_sort(users.begin(), users.end(),
                     [](const UserRecord& a, const UserRecord& b) { return a.email_lower < b.email_lower; });
    const std::optional<std::string> key = filter ? std::optional(user_search_key(*filter)) : std::nullopt;
    const std::uint64_t wanted = std::uint64_t{page.limit} + 1;
    Page<UserRecord> out;
    for (UserRecord& user : users) {
      if (out.items.size() == wanted) break;
      if (key && !user_matches_search(user, *key)) continue;
      if (page.cursor && !(user.email_lower > *page.cursor)) continue;
      out.items.push_back(std::move(user));
    }
    if (out.items.size() > page.limit) {
      out.items.pop_back();
      if (page.limit != 0) out.next_cursor = out.items.back().email_lower;
    }
    return out;
  }

  StoreResult<void> update_user(const UserRecord& expected, const UserRecord& changed,
                                std::span<const OutboxEvent> events) override {
    if (expected.organisation_id != changed.organisation_id || expected.id != changed.id ||
        expected.email_lower != changed.email_lower) {
      return std::unexpected(StoreError::backend("a user's organisation, id and email cannot change"));
    }
    return mem().write(events, [&](MemoryState& state) -> StoreResult<void> {
      PeopleTables& tables = people(state);
      const auto another_active_owner = [&]() -> StoreResult<bool> {
        bool another = false;
        tables.users.for_each<1>({expected.organisation_id}, [&](const auto&, const UserRecord& u) {
          another = another || (u.id != expected.id && is_active_owner(u));
        });
        return another;
      };
      auto merged =
          checked_user_update(tables.users.find({expected.organisation_id, expected.id}), expected, changed,
                              another_active_owner);
      if (!merged) return std::unexpected(std::move(merged.error()));
      tables.users.put({expected.organisation_id, expected.id}, std::move(*merged));
      if (const int change = user_count_change(expected, changed); change != 0) {
        adjust_user_count(tables, expected.organisation_id, change);
      }
      return {};
    });
  }

  StoreResult<std::uint64_t> count_active_owners(std::string_view organisation_id) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::uint64_t> {
      std::uint64_t owners = 0;
      people(state).users.for_each<1>({organisation_id}, [&](const auto&, const UserRecord& u) {
        owners += is_active_owner(u) ? 1 : 0;
      });
      return owners;
    });
  }

  StoreResult<std::vector<UserKey>> find_users_by_identity(const UserIdentity& identity) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::vector<UserKey>> {
      std::vector<UserKey> keys;
      people(state).users.for_each(Users::Prefix<0>{}, [&](const auto&, const UserRecord& u) {
        if (u.identity == identity) keys.push_back(UserKey{u.organisation_id, u.id});
      });
      return keys;
    });
  }

  StoreResult<void> delete_user(const UserRecord& user, std::span<const OutboxEvent> events) override {
    // The events are committed only when a user went; the memberships go either way. The
    // count follows the record the caller passes, not the removed one.
    return mem().run([&](MemoryState& state) -> StoreResult<void> {
      PeopleTables& tables = people(state);
      const bool removed = tables.users.erase({user.organisation_id, user.id});
      state.tables<WorkspaceTables>().remove_memberships_of(user.organisation_id, user.id);
      if (!removed) return {};
      if (counts_as_user(user)) adjust_user_count(tables, user.organisation_id, -1);
      MemoryStore::commit_effects(state, events);
      return {};
    });
  }

 private:
  static PeopleTables& people(MemoryState& state) { return state.tables<PeopleTables>(); }
};

}  // namespace

std::shared_ptr<UserStore> make_user_store(std::shared_ptr<MemoryStore> store) {
  return std::make_shared<MemoryUserStore>(std::move(store));
}

}  // namespace rux::store::memory
