// VaultStore: the secret-bearing records behind the vault: organisations' data keys
// (several versions each), the sealed values of spaces' declared connections, people's
// app secrets, and expiring entries.
//
// The store keeps and compares records; it never seals or opens them. Every write is
// one step with its compare: a data key is never replaced (first writer wins), a
// connection value changes only at the revision the caller read, an app secret is
// deleted only while its value stamp is the one the caller read. A refused write is the
// answer false and records none of its events. Data keys and expiring entries carry no
// events. Answers are copies.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/time.hpp"
#include "core/store/store_error.hpp"
#include "proto/outbox_event.hpp"
#include "records/vault_records.hpp"

namespace rux::store {

// The part of an app secret's key below the person: space, app, secret name.
struct AppSecretName {
  std::string_view workspace_id;
  std::string_view app_id;
  std::string_view name;
};

class VaultStore {
 public:
  virtual ~VaultStore() = default;

  // The organisation's key with the highest version, or none.
  [[nodiscard]] virtual StoreResult<std::optional<DataKeyRecord>> current_data_key(
      std::string_view organisation_id) = 0;
  // Stores the key unless one is stored for its (organisation, version), and answers
  // the one stored there afterwards: the given key, or the earlier one, unchanged.
  [[nodiscard]] virtual StoreResult<DataKeyRecord> insert_data_key(const DataKeyRecord& key) = 0;
  // The space's values ordered by connection name.
  [[nodiscard]] virtual StoreResult<std::vector<ConnectionValueRecord>> list_connection_values(
      std::string_view organisation_id, std::string_view workspace_id) = 0;
  [[nodiscard]] virtual StoreResult<std::optional<ConnectionValueRecord>> get_connection_value(
      std::string_view organisation_id, std::string_view workspace_id, std::string_view name) = 0;
  // Stores `value` under its key when nothing is stored there and `expected` is none,
  // or when `expected`'s revision equals the stored one; false otherwise. Only the
  // revision of `expected` is compared.
  [[nodiscard]] virtual StoreResult<bool> put_connection_value(const std::optional<ConnectionValueRecord>& expected,
                                                               const ConnectionValueRecord& value,
                                                               std::span<const OutboxEvent> events) = 0;
  // Deletes the value under `expected`'s key while its revision equals `expected`'s.
  [[nodiscard]] virtual StoreResult<bool> delete_connection_value(const ConnectionValueRecord& expected,
                                                                  std::span<const OutboxEvent> events) = 0;
  // Sets the stored value's `last_used_at` without changing its revision; an absent
  // key is no error.
  [[nodiscard]] virtual StoreResult<void> touch_connection_value(std::string_view organisation_id,
                                                                 std::string_view workspace_id,
                                                                 std::string_view name, Timestamp at) = 0;
  // The person's secrets ordered by space, app and secret name.
  [[nodiscard]] virtual StoreResult<std::vector<AppSecretRecord>> list_app_secrets(std::string_view organisation_id,
                                                                                   std::string_view user_id) = 0;
  [[nodiscard]] virtual StoreResult<std::optional<AppSecretRecord>> get_app_secret(std::string_view organisation_id,
                                                                                   std::string_view user_id,
                                                                                   AppSecretName secret) = 0;
  // Replaces whatever is stored under the key, without comparing.
  [[nodiscard]] virtual StoreResult<void> put_app_secret(const AppSecretRecord& secret,
                                                         std::span<const OutboxEvent> events) = 0;
  // Deletes the secret under `expected`'s key while its value stamp equals
  // `expected`'s (an absent secret counts as one without a value, so an `expected`
  // without a value on an empty key answers true and records its events).
  [[nodiscard]] virtual StoreResult<bool> delete_app_secret_if_unchanged(const AppSecretRecord& expected,
                                                                         std::span<const OutboxEvent> events) = 0;
  // Replaces any entry under the same key.
  [[nodiscard]] virtual StoreResult<void> put_expiring_entry(const ExpiringVaultEntry& entry) = 0;
  // The entry while now is strictly before its expiry; an expired entry stays stored.
  [[nodiscard]] virtual StoreResult<std::optional<ExpiringVaultEntry>> get_expiring_entry(std::string_view key) = 0;
  // An absent key is no error.
  [[nodiscard]] virtual StoreResult<void> delete_expiring_entry(std::string_view key) = 0;
};

}  // namespace rux::store
