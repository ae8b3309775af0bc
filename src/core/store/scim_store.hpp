// ScimStore: per organisation, the SCIM settings with the outcome of the last SCIM
// write, the activity log of those writes, the provisioned people with the claims that
// keep user names unique and the index of external ids, the pushed groups with their
// display-name claims and members, people's access grants, and the organisation's
// domains. SCIM tokens are API keys of the SCIM service identity (ServiceIdentityStore).
//
// Texts compare byte for byte: normalising a name or a domain is the caller's. Writes
// check nothing beyond what each says: the caller claims a name before it stores the
// record that carries it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.hpp"
#include "core/store/store_error.hpp"
#include "proto/outbox_event.hpp"
#include "records/access_grant.hpp"
#include "records/scim_records.hpp"

namespace rux::store {

// The newest entries of an organisation's activity log that are kept.
inline constexpr std::size_t kScimActivityKept = 1000;

class ScimStore {
 public:
  virtual ~ScimStore() = default;

  [[nodiscard]] virtual StoreResult<std::optional<ScimSettingsRecord>> get_scim_settings(
      std::string_view organisation_id) = 0;
  [[nodiscard]] virtual StoreResult<void> put_scim_settings(const ScimSettingsRecord& settings,
                                                            std::span<const OutboxEvent> events) = 0;
  // In one step: sets the settings' last sync time and error (an absent error clears
  // the last one; the settings are made with their defaults when missing) and appends
  // the entry. Only the newest kScimActivityKept entries stay.
  [[nodiscard]] virtual StoreResult<void> record_scim_activity(std::string_view organisation_id, Timestamp at,
                                                               std::optional<std::string_view> error,
                                                               const ScimActivityRecord& entry) = 0;
  // Newest first (occurred_at, then id, both descending), at most `limit`.
  [[nodiscard]] virtual StoreResult<std::vector<ScimActivityRecord>> list_scim_activity(
      std::string_view organisation_id, std::uint64_t limit) = 0;

  // Claims the user name for `user_id`; answers the other holder, changing nothing,
  // when someone else holds it.
  [[nodiscard]] virtual StoreResult<std::optional<std::string>> claim_scim_user_name(
      std::string_view organisation_id, std::string_view user_name, std::string_view user_id) = 0;
  // Only the holder releases a claim.
  [[nodiscard]] virtual StoreResult<void> release_scim_user_name(std::string_view organisation_id,
                                                                 std::string_view user_name,
                                                                 std::string_view user_id) = 0;
  [[nodiscard]] virtual StoreResult<std::optional<std::string>> find_scim_user_by_name(
      std::string_view organisation_id, std::string_view user_name) = 0;
  [[nodiscard]] virtual StoreResult<std::optional<std::string>> find_scim_user_by_external_id(
      std::string_view organisation_id, std::string_view external_id) = 0;
  [[nodiscard]] virtual StoreResult<std::optional<ScimUserRecord>> get_scim_user(std::string_view organisation_id,
                                                                                 std::string_view user_id) = 0;
  // By user id.
  [[nodiscard]] virtual StoreResult<std::vector<ScimUserRecord>> list_scim_users(
      std::string_view organisation_id) = 0;
  // `previous` (the stored record, none on create) lets the external-id index follow a
  // changed id. The user-name claims are the caller's.
  [[nodiscard]] virtual StoreResult<void> put_scim_user(const ScimUserRecord& user,
                                                        const std::optional<ScimUserRecord>& previous,
                                                        std::span<const OutboxEvent> events) = 0;
  // Drops the record, its user-name claim and its external-id entry (when that still
  // names it); group memberships and grants stay.
  [[nodiscard]] virtual StoreResult<void> delete_scim_user(const ScimUserRecord& user,
                                                           std::span<const OutboxEvent> events) = 0;

  [[nodiscard]] virtual StoreResult<std::optional<std::string>> claim_scim_group_name(
      std::string_view organisation_id, std::string_view display_name, std::string_view group_id) = 0;
  [[nodiscard]] virtual StoreResult<void> release_scim_group_name(std::string_view organisation_id,
                                                                  std::string_view display_name,
                                                                  std::string_view group_id) = 0;
  [[nodiscard]] virtual StoreResult<std::optional<ScimGroupRecord>> get_scim_group(
      std::string_view organisation_id, std::string_view group_id) = 0;
  // By group id.
  [[nodiscard]] virtual StoreResult<std::vector<ScimGroupRecord>> list_scim_groups(
      std::string_view organisation_id) = 0;
  [[nodiscard]] virtual StoreResult<void> put_scim_group(const ScimGroupRecord& group,
                                                         std::span<const OutboxEvent> events) = 0;
  // Drops the record, its name claim and its memberships; grants from it stay.
  [[nodiscard]] virtual StoreResult<void> delete_scim_group(const ScimGroupRecord& group,
                                                            std::span<const OutboxEvent> events) = 0;
  // User ids, in order.
  [[nodiscard]] virtual StoreResult<std::vector<std::string>> list_scim_group_members(
      std::string_view organisation_id, std::string_view group_id) = 0;
  // Group ids, in order.
  [[nodiscard]] virtual StoreResult<std::vector<std::string>> list_scim_user_groups(
      std::string_view organisation_id, std::string_view user_id) = 0;
  // Removals first, then additions: an id in both lists ends up a member. The group
  // need not exist.
  [[nodiscard]] virtual StoreResult<void> update_scim_group_members(std::string_view organisation_id,
                                                                    std::string_view group_id,
                                                                    std::span<const std::string> added,
                                                                    std::span<const std::string> removed,
                                                                    std::span<const OutboxEvent> events) = 0;

  // By target, then source.
  [[nodiscard]] virtual StoreResult<std::vector<AccessGrant>> list_user_access_grants(
      std::string_view organisation_id, std::string_view user_id) = 0;
  // By user, target, source.
  [[nodiscard]] virtual StoreResult<std::vector<AccessGrant>> list_access_grants(
      std::string_view organisation_id) = 0;
  // A grant's key is (organisation, user, target, source). Removals (whatever role is
  // stored) first, then puts: a key in both lists ends up put.
  [[nodiscard]] virtual StoreResult<void> apply_access_grant_changes(std::span<const AccessGrant> put,
                                                                     std::span<const AccessGrant> removed,
                                                                     std::span<const OutboxEvent> events) = 0;

  // By domain.
  [[nodiscard]] virtual StoreResult<std::vector<OrganisationDomainRecord>> list_organisation_domains(
      std::string_view organisation_id) = 0;
  [[nodiscard]] virtual StoreResult<void> put_organisation_domain(const OrganisationDomainRecord& domain,
                                                                  std::span<const OutboxEvent> events) = 0;
  [[nodiscard]] virtual StoreResult<void> delete_organisation_domain(const OrganisationDomainRecord& domain,
                                                                     std::span<const OutboxEvent> events) = 0;
  // Every organisation that has verified the domain, in no set order.
  [[nodiscard]] virtual StoreResult<std::vector<std::string>> find_verified_domain_organisations(
      std::string_view domain) = 0;
};

}  // namespace rux::store
