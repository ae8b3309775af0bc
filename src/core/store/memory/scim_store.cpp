// SCIM settings, activity, provisioned people and groups with their claims, access
// grants and organisation domains, in memory in every edition.
#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "core/store/memory/memory_stores.hpp"
#include "core/store/scim_store.hpp"

namespace rux::store::memory {

namespace {

struct Present {};

struct ScimTables {
  KeyedTable<1, ScimSettingsRecord> settings;                   // organisation
  KeyedTable<1, std::vector<ScimActivityRecord>> activity;      // organisation; append order
  KeyedTable<2, std::string> user_name_claims;                  // (organisation, user name) -> user
  KeyedTable<2, std::string> external_ids;                      // (organisation, external id) -> user
  KeyedTable<2, ScimUserRecord> users;                          // (organisation, user)
  KeyedTable<2, std::string> group_name_claims;                 // (organisation, display name) -> group
  KeyedTable<2, ScimGroupRecord> groups;                        // (organisation, group)
  KeyedTable<3, Present> memberships;                           // (organisation, group, user)
  KeyedTable<4, AccessGrant> grants;                            // (organisation, user, target, source)
  KeyedTable<2, OrganisationDomainRecord> domains;              // (organisation, domain)
};

// Newer first: later occurred_at, then the larger id.
bool newer(const ScimActivityRecord& a, const ScimActivityRecord& b) {
  return std::tie(a.occurred_at, a.id) > std::tie(b.occurred_at, b.id);
}

std::optional<std::string> claim(KeyedTable<2, std::string>& claims, std::string_view organisation_id,
                                  std::string_view name, std::string_view holder) {
  if (const auto* held = claims.find_stored({organisation_id, name}); held && *held != holder) return *held;
  claims.put({organisation_id, name}, std::string(holder));
  return std::nullopt;
}

void release(KeyedTable<2, std::string>& claims, std::string_view organisation_id, std::string_view name,
             std::string_view holder) {
  if (const auto* held = claims.find_stored({organisation_id, name}); held && *held == holder) {
    claims.erase({organisation_id, name});
  }
}

class MemoryScimStore final : public MemoryBacked<ScimStore> {
 public:
  using MemoryBacked::MemoryBacked;

  StoreResult<std::optional<ScimSettingsRecord>> get_scim_settings(std::string_view organisation_id) override {
    return on_tables<ScimTables>([&](ScimTables& t) { return t.settings.find({organisation_id}); });
  }

  StoreResult<void> put_scim_settings(const ScimSettingsRecord& settings,
                                      std::span<const OutboxEvent> events) override {
    return mem().write(events, [&](MemoryState& state) -> StoreResult<void> {
      tables(state).settings.put({settings.organisation_id}, settings);
      return {};
    });
  }

  StoreResult<void> record_scim_activity(std::string_view organisation_id, Timestamp at,
                                         std::optional<std::string_view> error,
                                         const ScimActivityRecord& entry) override {
    const Timestamp now = mem().now();
    return on_tables<ScimTables>([&](ScimTables& t) {
      auto& settings = t.settings.find_or_insert({organisation_id},
                                                 [&] { return default_scim_settings(organisation_id, now); });
      settings.last_sync_error = error ? std::optional<std::string>(*error) : std::nullopt;
      settings.last_sync_at = at;
      auto& log = t.activity.find_or_insert({organisation_id}, [] { return std::vector<ScimActivityRecord>(); });
      log.push_back(entry);
      // Bounded: a busy identity provider must not grow the log for the life of the
      // process. The oldest entry (in the order the log is read) goes first.
      if (log.size() > kScimActivityKept) {
        log.erase(std::min_element(log.begin(), log.end(),
                                   [](const auto& a, const auto& b) { return newer(b, a); }));
      }
    });
  }

  StoreResult<std::vector<ScimActivityRecord>> list_scim_activity(std::string_view organisation_id,
                                                                  std::uint64_t limit) override {
    return on_tables<ScimTables>([&](ScimTables& t) {
      std::vector<ScimActivityRecord> out;
      if (const auto* log = t.activity.find_stored({organisation_id}); log && limit > 0) {
        out = *log;
        std::stable_sort(out.begin(), out.end(), newer);
        if (out.size() > limit) out.resize(static_cast<std::size_t>(limit));
      }
      return out;
    });
  }

  StoreResult<std::optional<std::string>> claim_scim_user_name(std::string_view organisation_id,
                                                               std::string_view user_name,
                                                               std::string_view user_id) override {
    return on_tables<ScimTables>(
        [&](ScimTables& t) { return claim(t.user_name_claims, organisation_id, user_name, user_id); });
  }

  StoreResult<void> release_scim_user_name(std::string_view organisation_id, std::string_view user_name,
                                           std::string_view user_id) override {
    return on_tables<ScimTables>(
        [&](ScimTables& t) { release(t.user_name_claims, organisation_id, user_name, user_id); });
  }

  StoreResult<std::optional<std::string>> find_scim_user_by_name(std::string_view organisation_id,
                                                                 std::string_view user_name) override {
    return on_tables<ScimTables>([&](ScimTables& t) { return t.user_name_claims.find({organisation_id, user_name}); });
  }

  StoreResult<std::optional<std::string>> find_scim_user_by_external_id(std::string_view organisation_id,
                                                                        std::string_view external_id) override {
    return on_tables<ScimTables>([&](ScimTables& t) { return t.external_ids.find({organisation_id, external_id}); });
  }

  StoreResult<std::optional<ScimUserRecord>> get_scim_user(std::string_view organisation_id,
                                                           std::string_view user_id) override {
    return on_tables<ScimTables>([&](ScimTables& t) { return t.users.find({organisation_id, user_id}); });
  }

  StoreResult<std::vector<ScimUserRecord>> list_scim_users(std::string_view organisation_id) override {
    return on_tables<ScimTables>([&](ScimTables& t) { return t.users.list<1>({organisation_id}); });
  }

  StoreResult<void> put_scim_user(const ScimUserRecord& user, const std::optional<ScimUserRecord>& previous,
                                  std::span<const OutboxEvent> events) override {
    return mem().write(events, [&](MemoryState& state) -> StoreResult<void> {
      auto& t = tables(state);
      if (previous && previous->external_id) t.external_ids.erase({user.organisation_id, *previous->external_id});
      if (user.external_id) t.external_ids.put({user.organisation_id, *user.external_id}, user.user_id);
      t.users.put({user.organisation_id, user.user_id}, user);
      return {};
    });
  }

  StoreResult<void> delete_scim_user(const ScimUserRecord& user, std::span<const OutboxEvent> events) override {
    return mem().write(events, [&](MemoryState& state) -> StoreResult<void> {
      auto& t = tables(state);
      if (user.external_id) {
        if (const auto* indexed = t.external_ids.find_stored({user.organisation_id, *user.external_id});
            indexed && *indexed == user.user_id) {
          t.external_ids.erase({user.organisation_id, *user.external_id});
        }
      }
      release(t.user_name_claims, user.organisation_id, user.user_name, user.user_id);
      t.users.erase({user.organisation_id, user.user_id});
      return {};
    });
  }

  StoreResult<std::optional<std::string>> claim_scim_group_name(std::string_view organisation_id,
                                                                std::string_view display_name,
                                                                std::string_view group_id) override {
    return on_tables<ScimTables>(
        [&](ScimTables& t) { return claim(t.group_name_claims, organisation_id, display_name, group_id); });
  }

  StoreResult<void> release_scim_group_name(std::string_view organisation_id, std::string_view display_name,
                                            std::string_view group_id) override {
    return on_tables<ScimTables>(
        [&](ScimTables& t) { release(t.group_name_claims, organisation_id, display_name, group_id); });
  }

  StoreResult<std::optional<ScimGroupRecord>> get_scim_group(std::string_view organisation_id,
                                                             std::string_view group_id) override {
    return on_tables<ScimTables>([&](ScimTables& t) { return t.groups.find({organisation_id, group_id}); });
  }

  StoreResult<std::vector<ScimGroupRecord>> list_scim_groups(std::string_view organisation_id) override {
    return on_tables<ScimTables>([&](ScimTables& t) { return t.groups.list<1>({organisation_id}); });
  }

  StoreResult<void> put_scim_group(const ScimGroupRecord& group, std::span<const OutboxEvent> events) override {
    return mem().write(events, [&](MemoryState& state) -> StoreResult<void> {
      tables(state).groups.put({group.organisation_id, group.group_id}, group);
      return {};
    });
  }

  StoreResult<void> delete_scim_group(const ScimGroupRecord& group, std::span<const OutboxEvent> events) override {
    return mem().write(events, [&](MemoryState& state) -> StoreResult<void> {
      auto& t = tables(state);
      release(t.group_name_claims, group.organisation_id, group.display_name, group.group_id);
      t.groups.erase({group.organisation_id, group.group_id});
      t.memberships.erase_prefix<2>({group.organisation_id, group.group_id});
      return {};
    });
  }

  StoreResult<std::vector<std::string>> list_scim_group_members(std::string_view organisation_id,
                                                                std::string_view group_id) override {
    return on_tables<ScimTables>([&](ScimTables& t) {
      std::vector<std::string> out;
      t.memberships.for_each<2>({organisation_id, group_id}, [&](const auto& key, const Present&) {
        out.push_back(key[2]);
      });
      return out;
    });
  }

  StoreResult<std::vector<std::string>> list_scim_user_groups(std::string_view organisation_id,
                                                              std::string_view user_id) override {
    return on_tables<ScimTables>([&](ScimTables& t) {
      std::vector<std::string> out;
      t.memberships.for_each<1>({organisation_id}, [&](const auto& key, const Present&) {
        if (key[2] == user_id) out.push_back(key[1]);
      });
      return out;
    });
  }

  StoreResult<void> update_scim_group_members(std::string_view organisation_id, std::string_view group_id,
                                              std::span<const std::string> added,
                                              std::span<const std::string> removed,
                                              std::span<const OutboxEvent> events) override {
    return mem().write(events, [&](MemoryState& state) -> StoreResult<void> {
      auto& t = tables(state);
      for (const auto& user : removed) t.memberships.erase({organisation_id, group_id, user});
      for (const auto& user : added) t.memberships.put({organisation_id, group_id, user}, Present{});
      return {};
    });
  }

  StoreResult<std::vector<AccessGrant>> list_user_access_grants(std::string_view organisation_id,
                                                                std::string_view user_id) override {
    return on_tables<ScimTables>([&](ScimTables& t) { return t.grants.list<2>({organisation_id, user_id}); });
  }

  StoreResult<std::vector<AccessGrant>> list_access_grants(std::string_view organisation_id) override {
    return on_tables<ScimTables>([&](ScimTables& t) { return t.grants.list<1>({organisation_id}); });
  }

  StoreResult<void> apply_access_grant_changes(std::span<const AccessGrant> put, std::span<const AccessGrant> removed,
                                               std::span<const OutboxEvent> events) override {
    return mem().write(events, [&](MemoryState& state) -> StoreResult<void> {
      auto& t = tables(state);
      for (const auto& g : removed) t.grants.erase({g.organisation_id, g.user_id, g.target, g.source});
      for (const auto& g : put) t.grants.put({g.organisation_id, g.user_id, g.target, g.source}, g);
      return {};
    });
  }

  StoreResult<std::vector<OrganisationDomainRecord>> list_organisation_domains(
      std::string_view organisation_id) override {
    return on_tables<ScimTables>([&](ScimTables& t) { return t.domains.list<1>({organisation_id}); });
  }

  StoreResult<void> put_organisation_domain(const OrganisationDomainRecord& domain,
                                            std::span<const OutboxEvent> events) override {
    return mem().write(events, [&](MemoryState& state) -> StoreResult<void> {
      tables(state).domains.put({domain.organisation_id, domain.domain}, domain);
      return {};
    });
  }

  StoreResult<void> delete_organisation_domain(const OrganisationDomainRecord& domain,
                                               std::span<const OutboxEvent> events) override {
    return mem().write(events, [&](MemoryState& state) -> StoreResult<void> {
      tables(state).domains.erase({domain.organisation_id, domain.domain});
      return {};
    });
  }

  StoreResult<std::vector<std::string>> find_verified_domain_organisations(std::string_view domain) override {
    return on_tables<ScimTables>([&](ScimTables& t) {
      std::vector<std::string> out;
      t.domains.for_each<0>({}, [&](const auto& key, const OrganisationDomainRecord& d) {
        if (key[1] == domain && d.verified_at) out.push_back(key[0]);
      });
      return out;
    });
  }

 private:
  static ScimTables& tables(MemoryState& state) { return state.tables<ScimTables>(); }
};

}  // namespace

std::shared_ptr<ScimStore> make_scim_store(std::shared_ptr<MemoryStore> store) {
  return std::make_shared<MemoryScimStore>(std::move(store));
}

}  // namespace rux::store::memory
