// ServiceIdentityStore: the non-human principals of an organisation and their API keys.
// A deleted identity stays stored with its deletion mark; a revoked key is gone. API
// keys are found by id alone, across organisations; the store checks no secret, expiry
// or status, and enforces no count: those are the callers'.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/time.hpp"
#include "core/store/store_error.hpp"
#include "proto/outbox_event.hpp"
#include "records/flow_store_records.hpp"

namespace rux::store {

class ServiceIdentityStore {
 public:
  virtual ~ServiceIdentityStore() = default;

  [[nodiscard]] virtual StoreResult<void> create_service_identity(const ServiceIdentityRecord& record,
                                                                  std::span<const OutboxEvent> events) = 0;
  [[nodiscard]] virtual StoreResult<std::optional<ServiceIdentityRecord>> get_service_identity(
      std::string_view organisation_id, std::string_view id) = 0;
  // Deleted ones too, by id.
  [[nodiscard]] virtual StoreResult<std::vector<ServiceIdentityRecord>> list_service_identities(
      std::string_view organisation_id) = 0;
  // Replaces the identity whole.
  [[nodiscard]] virtual StoreResult<void> put_service_identity(const ServiceIdentityRecord& record,
                                                               std::span<const OutboxEvent> events) = 0;
  // In one step: removes `keys` and stores the identity with its deletion mark.
  [[nodiscard]] virtual StoreResult<void> delete_service_identity(const ServiceIdentityRecord& record,
                                                                  std::span<const ApiKeyRecord> keys,
                                                                  std::span<const OutboxEvent> events) = 0;
  [[nodiscard]] virtual StoreResult<std::optional<ApiKeyRecord>> get_api_key(std::string_view id) = 0;
  [[nodiscard]] virtual StoreResult<std::vector<ApiKeyRecord>> list_api_keys(std::string_view organisation_id,
                                                                             std::string_view service_identity_id) = 0;
  // One key, or the old and new key of a rotation, in one step.
  [[nodiscard]] virtual StoreResult<void> put_api_keys(std::span<const ApiKeyRecord> keys,
                                                       std::span<const OutboxEvent> events) = 0;
  [[nodiscard]] virtual StoreResult<void> delete_api_key(const ApiKeyRecord& key,
                                                         std::span<const OutboxEvent> events) = 0;
  [[nodiscard]] virtual StoreResult<void> record_api_key_use(const ApiKeyRecord& key, Timestamp at,
                                                             std::optional<std::string_view> client_address,
                                                             std::span<const OutboxEvent> events) = 0;
};

}  // namespace rux::store
