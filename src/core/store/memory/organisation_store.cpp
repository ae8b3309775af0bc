// Organisations in memory, with their slug claims. A claim is written once, when its
// organisation is created, and never changed or removed, so it is the only guard of
// slug uniqueness; an existing id created again under a free slug replaces the record
// and leaves its old claim pointing at it.
#include "core/store/organisation_store.hpp"

#include "core/store/memory/memory_stores.hpp"
#include "core/store/memory/people_tables.hpp"
#include "core/store/people_rules.hpp"

namespace rux::store::memory {

namespace {

StoreResult<void> as_void(StoreResult<bool> outcome) {
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return {};
}

class MemoryOrganisationStore final : public MemoryBacked<OrganisationStore> {
 public:
  using MemoryBacked::MemoryBacked;

  StoreResult<void> create_organisation(const OrganisationRecord& organisation,
                                        std::span<const OutboxEvent> events) override {
    return mem().write(events, [&](MemoryState& state) -> StoreResult<void> {
      return claim_and_store(people(state), organisation);
    });
  }

  StoreResult<void> create_organisation_with_owner(const OrganisationRecord& organisation, const UserRecord& owner,
                                                   std::span<const OutboxEvent> events) override {
    // The owner is written as given: no e-mail probe, no count adjustment.
    return mem().write(events, [&](MemoryState& state) -> StoreResult<void> {
      PeopleTables& tables = people(state);
      if (auto claimed = claim_and_store(tables, organisation); !claimed) return claimed;
      tables.users.put({organisation.id, owner.id}, owner);
      return {};
    });
  }

  StoreResult<std::optional<OrganisationRecord>> get_organisation(std::string_view id) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::optional<OrganisationRecord>> {
      return people(state).organisations.find({id});
    });
  }

  StoreResult<std::optional<OrganisationRecord>> get_organisation_by_slug(std::string_view slug) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::optional<OrganisationRecord>> {
      PeopleTables& tables = people(state);
      const std::string* id = tables.organisation_slugs.find_stored({slug});
      if (!id) return std::nullopt;
      return tables.organisations.find({*id});
    });
  }

  StoreResult<std::optional<OrganisationRecord>> find_organisation_by_issuer(std::string_view issuer_org_id) override {
    // The table is walked in id order, so of several organisations linked to one issuer
    // organisation the lowest id answers.
    return mem().run([&](MemoryState& state) -> StoreResult<std::optional<OrganisationRecord>> {
      std::optional<OrganisationRecord> found;
      people(state).organisations.for_each(KeyedTable<1, OrganisationRecord>::Prefix<0>{},
                                           [&](const auto&, const OrganisationRecord& o) {
                                             if (!found && o.issuer_org_id == issuer_org_id) found = o;
                                           });
      return found;
    });
  }

  StoreResult<Page<OrganisationRecord>> list_organisations(const PageRequest& request) override {
    return mem().run([&](MemoryState& state) -> StoreResult<Page<OrganisationRecord>> {
      PeopleTables& tables = people(state);
      Page<OrganisationRecord> page;
      if (request.limit == 0) return page;
      tables.organisation_slugs.for_each(KeyedTable<1, std::string>::Prefix<0>{},
                                         [&](const auto& slug, const std::string& id) {
                                           if (page.items.size() > request.limit) return;
                                           if (request.cursor && !(slug[0] > *request.cursor)) return;
                                           if (auto o = tables.organisations.find({id})) page.items.push_back(*o);
                                         });
      if (page.items.size() > request.limit) {
        page.items.pop_back();
        page.next_cursor = page.items.back().slug;
      }
      return page;
    });
  }

  StoreResult<void> update_organisation(const OrganisationRecord& changed,
                                        std::span<const OutboxEvent> events) override {
    return as_void(update(changed.id, events, [&](OrganisationRecord& stored) {
      stored = merge_organisation_update(std::move(stored), changed);
      return true;
    }));
  }

  StoreResult<bool> update_login_config(std::string_view organisation_id, const LoginConfigRecord& read,
                                        const LoginConfigRecord& replacement, Timestamp at,
                                        std::span<const OutboxEvent> events) override {
    return update(organisation_id, events,
                  [&](OrganisationRecord& stored) { return replace_login_config(stored, read, replacement, at); });
  }

  StoreResult<void> set_organisation_logo(std::string_view organisation_id, std::optional<ImageName> logo,
                                          Timestamp at, std::span<const OutboxEvent> events) override {
    return as_void(update(organisation_id, events, [&](OrganisationRecord& stored) {
      stored.logo = logo;
      stored.updated_at = at;
      return true;
    }));
  }

  StoreResult<void> set_app_approval(std::string_view organisation_id, AppApprovalPolicy policy, Timestamp at,
                                     std::span<const OutboxEvent> events) override {
    return as_void(update(organisation_id, events, [&](OrganisationRecord& stored) {
      stored.app_approval = policy;
      stored.updated_at = at;
      return true;
    }));
  }

 private:
  static PeopleTables& people(MemoryState& state) { return state.tables<PeopleTables>(); }

  static StoreResult<void> claim_and_store(PeopleTables& tables, const OrganisationRecord& organisation) {
    if (tables.organisation_slugs.contains({organisation.slug})) {
      return std::unexpected(StoreError::conflict("organisation slug"));
    }
    tables.organisation_slugs.put({organisation.slug}, organisation.id);
    tables.organisations.put({organisation.id}, organisation);
    return {};
  }

  // The shape of every update: find the organisation (a missing one is the Backend
  // failure "organisation missing"), let `change` edit a copy or decline (false: nothing
  // stored, no events), store it and commit the events.
  template <class Change>
  StoreResult<bool> update(std::string_view id, std::span<const OutboxEvent> events, Change change) {
    return mem().write(events, [&](MemoryState& state) -> StoreResult<bool> {
      auto& organisations = people(state).organisations;
      std::optional<OrganisationRecord> stored = organisations.find({id});
      if (!stored) return std::unexpected(StoreError::backend("organisation missing"));
      if (!change(*stored)) return false;
      organisations.put({id}, std::move(*stored));
      return true;
    });
  }
};

}  // namespace

std::shared_ptr<OrganisationStore> make_organisation_store(std::shared_ptr<MemoryStore> store) {
  return std::make_shared<MemoryOrganisationStore>(std::move(store));
}

}  // namespace rux::store::memory
