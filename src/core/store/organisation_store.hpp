// OrganisationStore: the organisations of the installation, each with a unique slug,
// found by id, by slug or by the id of its organisation at the identity issuer, and
// changed by four narrow updates.
//
// A slug is claimed once, when its organisation is created, and never changes; the
// claim is the only guard of slug uniqueness (conflict "organisation slug"). An update
// of an organisation that does not exist fails with the Backend text "organisation
// missing".
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "base/time.hpp"
#include "core/store/page.hpp"
#include "core/store/store_error.hpp"
#include "proto/outbox_event.hpp"
#include "records/organisation_record.hpp"
#include "records/user_record.hpp"

namespace rux::store {

class OrganisationStore {
 public:
  virtual ~OrganisationStore() = default;

  [[nodiscard]] virtual StoreResult<void> create_organisation(const OrganisationRecord& organisation,
                                                              std::span<const OutboxEvent> events) = 0;
  // The owner is written as given: no e-mail probe, no count adjustment (the
  // organisation carries its own `user_count`).
  [[nodiscard]] virtual StoreResult<void> create_organisation_with_owner(const OrganisationRecord& organisation,
                                                                         const UserRecord& owner,
                                                                         std::span<const OutboxEvent> events) = 0;
  [[nodiscard]] virtual StoreResult<std::optional<OrganisationRecord>> get_organisation(std::string_view id) = 0;
  // The slug is compared byte for byte.
  [[nodiscard]] virtual StoreResult<std::optional<OrganisationRecord>> get_organisation_by_slug(
      std::string_view slug) = 0;
  // The lowest id among the organisations linked to that issuer organisation.
  [[nodiscard]] virtual StoreResult<std::optional<OrganisationRecord>> find_organisation_by_issuer(
      std::string_view issuer_org_id) = 0;
  // In ascending slug order after the cursor (a slug).
  [[nodiscard]] virtual StoreResult<Page<OrganisationRecord>> list_organisations(const PageRequest& page) = 0;
  // Takes `name`, `brand_color`, `members_create_workspaces`, `default_locale` and
  // `updated_at` from `changed`; every other field, the issuer link included, keeps its
  // stored value.
  [[nodiscard]] virtual StoreResult<void> update_organisation(const OrganisationRecord& changed,
                                                              std::span<const OutboxEvent> events) = 0;
  // Compare-and-set of the whole sign-in policy: replaces it with `replacement` only
  // while the stored one equals `read` field by field; false, and nothing written, when
  // it does not.
  [[nodiscard]] virtual StoreResult<bool> update_login_config(std::string_view organisation_id,
                                                              const LoginConfigRecord& read,
                                                              const LoginConfigRecord& replacement, Timestamp at,
                                                              std::span<const OutboxEvent> events) = 0;
  // None removes the logo.
  [[nodiscard]] virtual StoreResult<void> set_organisation_logo(std::string_view organisation_id,
                                                                std::optional<ImageName> logo, Timestamp at,
                                                                std::span<const OutboxEvent> events) = 0;
  [[nodiscard]] virtual StoreResult<void> set_app_approval(std::string_view organisation_id,
                                                           AppApprovalPolicy policy, Timestamp at,
                                                           std::span<const OutboxEvent> events) = 0;
};

}  // namespace rux::store
