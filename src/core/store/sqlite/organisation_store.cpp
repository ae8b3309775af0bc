// OrganisationStore over SQLite: `organisations` (id, issuer_org_id, body) and the slug
// claims in `organisation_slugs` (slug, organisation_id).
//
// The slug table is the only guard of slug uniqueness: `INSERT OR IGNORE` that inserts
// nothing means the slug is held, by whichever organisation, the same one included.
// Nothing here changes or deletes a slug row, and the updates never change the slug in
// the body, so the two agree. There is no check that an organisation id is new: an id
// that already has a row is replaced (provided its new slug is free), and the old slug
// row stays pointing at it.
#include "core/store/organisation_store.hpp"

#include "core/store/people_rules.hpp"
#include "core/store/sqlite/people_rows.hpp"
#include "core/store/sqlite/sqlite_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"

namespace rux::store::sqlite {

namespace {

constexpr Sql<2> kClaimSlug{"INSERT OR IGNORE INTO organisation_slugs (slug, organisation_id) VALUES (?1, ?2)"};
constexpr Query<OrganisationRecord, 1> kOrganisationBySlug{
    "an organisation",
    "SELECT o.body FROM organisation_slugs s JOIN organisations o ON o.id = s.organisation_id WHERE s.slug = ?1"};
constexpr Query<OrganisationRecord, 1> kOrganisationByIssuer{
    "an organisation", "SELECT body FROM organisations WHERE issuer_org_id = ?1 ORDER BY id LIMIT 1"};
constexpr Query<OrganisationRecord, 2> kOrganisationsAfter{
    "an organisation",
    "SELECT o.body FROM organisation_slugs s JOIN organisations o ON o.id = s.organisation_id "
    "WHERE ?1 IS NULL OR s.slug > ?1 ORDER BY s.slug LIMIT ?2"};

StoreResult<void> claim_organisation_slug(Tx& tx, const OrganisationRecord& organisation) {
  auto inserted = tx.run(kClaimSlug, organisation.slug, organisation.id);
  if (!inserted) return std::unexpected(std::move(inserted.error()));
  if (*inserted == 0) return std::unexpected(StoreError::conflict("organisation slug"));
  return {};
}

// The shape of every update: read the organisation (a missing one is a Backend failure,
// not a Conflict), let `change` edit it or decline (false: nothing written, no events),
// write it back and record the events.
template <class Change>
StoreResult<bool> update_organisation_row(Tx& tx, std::string_view id, std::span<const OutboxEvent> events,
                                          Change change) {
  auto stored = tx.one(kOrganisationById, id);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored) return std::unexpected(StoreError::backend("organisation missing"));
  if (!change(**stored)) return false;
  if (auto written = write_organisation_row(tx, **stored); !written) return std::unexpected(std::move(written.error()));
  if (auto recorded = tx.commit_effects(events); !recorded) return std::unexpected(std::move(recorded.error()));
  return true;
}

StoreResult<void> as_void(StoreResult<bool> outcome) {
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return {};
}

class SqliteOrganisationStore final : public SqliteBacked<OrganisationStore> {
 public:
  using SqliteBacked::SqliteBacked;

  StoreResult<void> create_organisation(const OrganisationRecord& organisation,
                                        std::span<const OutboxEvent> events) override {
    return db().write(events, [&](Tx& tx) -> StoreResult<void> {
      if (auto claimed = claim_organisation_slug(tx, organisation); !claimed) return claimed;
      return write_organisation_row(tx, organisation);
    });
  }

  StoreResult<void> create_organisation_with_owner(const OrganisationRecord& organisation, const UserRecord& owner,
                                                   std::span<const OutboxEvent> events) override {
    return db().write(events, [&](Tx& tx) -> StoreResult<void> {
      if (auto claimed = claim_organisation_slug(tx, organisation); !claimed) return claimed;
      if (auto written = write_organisation_row(tx, organisation); !written) return written;
      return write_user_row(tx, owner);
    });
  }

  StoreResult<std::optional<OrganisationRecord>> get_organisation(std::string_view id) override {
    return db().read([&](Read& r) { return r.one(kOrganisationById, id); });
  }

  StoreResult<std::optional<OrganisationRecord>> get_organisation_by_slug(std::string_view slug) override {
    return db().read([&](Read& r) { return r.one(kOrganisationBySlug, slug); });
  }

  StoreResult<std::optional<OrganisationRecord>> find_organisation_by_issuer(std::string_view issuer_org_id) override {
    return db().read([&](Read& r) { return r.one(kOrganisationByIssuer, issuer_org_id); });
  }

  StoreResult<Page<OrganisationRecord>> list_organisations(const PageRequest& page) override {
    return page_of(db().read([&](Read& r) { return r.all(kOrganisationsAfter, page.cursor, page_rows(page)); }),
                   page, [](const OrganisationRecord& o) { return o.slug; });
  }

  StoreResult<void> update_organisation(const OrganisationRecord& changed,
                                        std::span<const OutboxEvent> events) override {
    return as_void(db().write([&](Tx& tx) {
      return update_organisation_row(tx, changed.id, events, [&](OrganisationRecord& stored) {
        stored = merge_organisation_update(std::move(stored), changed);
        return true;
      });
    }));
  }

  StoreResult<bool> update_login_config(std::string_view organisation_id, const LoginConfigRecord& read,
                                        const LoginConfigRecord& replacement, Timestamp at,
                                        std::span<const OutboxEvent> events) override {
    return db().write([&](Tx& tx) {
      return update_organisation_row(tx, organisation_id, events, [&](OrganisationRecord& stored) {
        return replace_login_config(stored, read, replacement, at);
      });
    });
  }

  StoreResult<void> set_organisation_logo(std::string_view organisation_id, std::optional<ImageName> logo,
                                          Timestamp at, std::span<const OutboxEvent> events) override {
    return as_void(db().write([&](Tx& tx) {
      return update_organisation_row(tx, organisation_id, events, [&](OrganisationRecord& stored) {
        stored.logo = logo;
        stored.updated_at = at;
        return true;
      });
    }));
  }

  StoreResult<void> set_app_approval(std::string_view organisation_id, AppApprovalPolicy policy, Timestamp at,
                                     std::span<const OutboxEvent> events) override {
    return as_void(db().write([&](Tx& tx) {
      return update_organisation_row(tx, organisation_id, events, [&](OrganisationRecord& stored) {
        stored.app_approval = policy;
        stored.updated_at = at;
        return true;
      });
    }));
  }
};

}  // namespace

std::shared_ptr<OrganisationStore> make_organisation_store(std::shared_ptr<SqliteStore> store) {
  return std::make_shared<SqliteOrganisationStore>(std::move(store));
}

}  // namespace rux::store::sqlite
