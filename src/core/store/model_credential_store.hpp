// ModelCredentialStore: the organisations' own model credentials. Names are unique
// within an organisation when a credential is created; updates and deletes compare the
// stored update time with the one the caller read. A refused write is an answer, and
// commits none of its events.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/time.hpp"
#include "core/store/store_error.hpp"
#include "proto/outbox_event.hpp"
#include "records/model_credential_record.hpp"

namespace rux::store {

enum class CredentialWriteOutcome {
  Written,
  NameTaken,  // another credential of the organisation has the name (create only)
  Stale,      // missing, or its update time is not the expected one
};

class ModelCredentialStore {
 public:
  virtual ~ModelCredentialStore() = default;

  // By credential id.
  [[nodiscard]] virtual StoreResult<std::vector<ModelCredentialRecord>> list_model_credentials(
      std::string_view organisation_id) = 0;
  [[nodiscard]] virtual StoreResult<std::uint64_t> count_model_credentials(std::string_view organisation_id) = 0;
  [[nodiscard]] virtual StoreResult<std::optional<ModelCredentialRecord>> get_model_credential(
      std::string_view organisation_id, std::string_view id) = 0;
  // Exact name; of several, the smallest id.
  [[nodiscard]] virtual StoreResult<std::optional<ModelCredentialRecord>> find_model_credential_by_name(
      std::string_view organisation_id, std::string_view name) = 0;
  [[nodiscard]] virtual StoreResult<CredentialWriteOutcome> create_model_credential(
      const ModelCredentialRecord& credential, std::span<const OutboxEvent> events) = 0;
  [[nodiscard]] virtual StoreResult<CredentialWriteOutcome> update_model_credential(
      const ModelCredentialRecord& credential, Timestamp expected_updated_at, std::span<const OutboxEvent> events) = 0;
  // `expected` is the record as the caller read it.
  [[nodiscard]] virtual StoreResult<CredentialWriteOutcome> delete_model_credential(
      const ModelCredentialRecord& expected, std::span<const OutboxEvent> events) = 0;
  // Always 0.
  [[nodiscard]] virtual StoreResult<std::uint64_t> noop_model_credential_count() = 0;
};

}  // namespace rux::store
