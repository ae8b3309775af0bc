// The start-up's repair of name and version claims. A name or version number is
// claimed in a write of its own before the change set that uses it; when the process
// stops between the two, or the change set fails, the claim outlives what it was for
// and, left alone, would keep the name or number taken for good.
#include <optional>
#include <tuple>
#include <vector>

#include "core/store/sqlite/record_text.hpp"
#include "core/store/sqlite/sqlite_store.hpp"

namespace rux::store::sqlite {

namespace {

struct NameClaim {
  std::string organisation_id;
  std::string workspace_id;
  std::string parent_id;
  std::string name_key;
};

// Every name claim with the body of the folder (kind 0) or file (kind 1) it names, or
// NULL when that entry is gone.
using ClaimRow = std::tuple<std::string, std::string, std::string, std::string, std::optional<std::string>>;
constexpr Query<ClaimRow, 0> kClaimsWithEntries{
    "SELECT c.organisation_id, c.workspace_id, c.parent_id, c.name_key, "
    "CASE c.kind WHEN 0 THEN fo.body WHEN 1 THEN fi.body END "
    "FROM name_claims c "
    "LEFT JOIN folders fo ON c.kind = 0 AND fo.organisation_id = c.organisation_id "
    "AND fo.workspace_id = c.workspace_id AND fo.id = c.entry_id "
    "LEFT JOIN files fi ON c.kind = 1 AND fi.organisation_id = c.organisation_id "
    "AND fi.workspace_id = c.workspace_id AND fi.id = c.entry_id"};
constexpr Sql<4> kDeleteNameClaim{
    "DELETE FROM name_claims WHERE organisation_id = ?1 AND workspace_id = ?2 AND parent_id = ?3 "
    "AND name_key = ?4"};
constexpr Sql<0> kDeleteOrphanVersionClaims{
    "DELETE FROM version_claims WHERE NOT EXISTS (SELECT 1 FROM file_versions v "
    "WHERE v.organisation_id = version_claims.organisation_id AND v.file_id = version_claims.file_id "
    "AND v.version = version_claims.version)"};

StoreResult<std::vector<NameClaim>> stale_name_claims(Tx& tx,
                                                      const std::function<std::string(std::string_view)>& name_key) {
  auto rows = tx.all(kClaimsWithEntries);
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::vector<NameClaim> stale;
  for (auto& [organisation_id, workspace_id, parent_id, claimed_key, body] : *rows) {
    const auto placement = body ? read_entry_placement(*body) : std::nullopt;
    const bool valid = placement && placement->parent_id == parent_id && name_key(placement->name) == claimed_key;
    if (!valid) {
      stale.push_back(NameClaim{std::move(organisation_id), std::move(workspace_id), std::move(parent_id),
                                std::move(claimed_key)});
    }
  }
  return stale;
}

}  // namespace

StoreResult<void> SqliteStore::repair_claims(const std::function<std::string(std::string_view)>& name_key) {
  // A deferred transaction: this runs at start-up, before anything else uses the file.
  auto repair = [&](Tx& tx) -> StoreResult<void> {
    auto stale = stale_name_claims(tx, name_key);
    if (!stale) return std::unexpected(std::move(stale.error()));
    for (const NameClaim& claim : *stale) {
      auto deleted =
          tx.run(kDeleteNameClaim, claim.organisation_id, claim.workspace_id, claim.parent_id, claim.name_key);
      if (!deleted) return std::unexpected(std::move(deleted.error()));
    }
    return without_count(tx.run(kDeleteOrphanVersionClaims));
  };
  return run_write(Tx::Mode::Deferred, {}, repair);
}

}  // namespace rux::store::sqlite
