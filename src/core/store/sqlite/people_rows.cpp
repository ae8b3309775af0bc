#include "core/store/sqlite/people_rows.hpp"

namespace rux::store::sqlite {

namespace {

constexpr Sql<3> kPutOrganisation{"INSERT OR REPLACE INTO organisations (id, issuer_org_id, body) VALUES (?1, ?2, ?3)"};
constexpr Sql<6> kPutUser{
    "INSERT OR REPLACE INTO users (organisation_id, id, email_lower, identity_issuer, identity_subject, body) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)"};

}  // namespace

StoreResult<void> write_organisation_row(Tx& tx, const OrganisationRecord& organisation) {
  return without_count(tx.run(kPutOrganisation, organisation.id, organisation.issuer_org_id, write_record(organisation)));
}

StoreResult<void> write_user_row(Tx& tx, const UserRecord& user) {
  std::optional<std::string_view> issuer;
  std::optional<std::string_view> subject;
  if (user.identity) {
    issuer = user.identity->issuer;
    subject = user.identity->subject;
  }
  return without_count(
      tx.run(kPutUser, user.organisation_id, user.id, user.email_lower, issuer, subject, write_record(user)));
}

StoreResult<void> adjust_user_count(Tx& tx, std::string_view organisation_id, std::int64_t delta) {
  auto organisation = tx.one(kOrganisationById, organisation_id);
  if (!organisation) return std::unexpected(std::move(organisation.error()));
  if (!*organisation) return {};
  std::int64_t& count = (*organisation)->user_count;
  count = count + delta < 0 ? 0 : count + delta;
  return write_organisation_row(tx, **organisation);
}

}  // namespace rux::store::sqlite
