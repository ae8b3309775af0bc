// The vault: long-lived secrets of an organisation (app secrets and their accounts,
// the values of a space's connections, record-source webhook secrets) sealed under the
// organisation's own data key.
//
// A data key is 32 random bytes, made on the organisation's first seal at version 1
// and kept wrapped (sealed under the installation key, with kDataKeyLabel and the
// organisation as associated text) in the VaultStore. Unwrapped keys are cached per
// organisation for 300 seconds; a key found disabled or destroyed stops being used at
// the next load after its cache entry turned old.
//
// A sealed value reads "v2:<organisation_id>:<key version>:<sealed text>", the sealed
// text bound to the caller's associated text (vault_context for connection values).
//
// On the desktop both the installation key and the vault store live only as long as
// the process, so values sealed by an earlier launch no longer open: VaultError says so
// (no_longer_opens), and callers treat such a value as expired, never as a fault.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/store/store_error.hpp"
#include "core/vault/sealer.hpp"

namespace rux {
class Clock;
class Sleeper;
namespace store {
class VaultStore;
}
}  // namespace rux

namespace rux::vault {

class VaultError {
 public:
  enum class Kind {
    NoLongerOpens,  // sealed under a key this process does not have: expired
    Refused,        // malformed, of another organisation, or a key not usable
    Store,          // the VaultStore failed
  };

  [[nodiscard]] static VaultError of(Kind kind, std::string message) { return VaultError(kind, std::move(message)); }
  [[nodiscard]] static VaultError store(store::StoreError error);
  // An open_sealed failure: "decryption failed" no longer opens, anything else is refused.
  [[nodiscard]] static VaultError from_open(std::string_view error);

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] bool no_longer_opens() const { return kind_ == Kind::NoLongerOpens; }
  [[nodiscard]] const std::string& message() const { return message_; }
  [[nodiscard]] const std::optional<store::StoreError>& store_error() const { return store_error_; }

 private:
  VaultError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  Kind kind_;
  std::string message_;
  std::optional<store::StoreError> store_error_;
};

template <class T>
using VaultResult = std::expected<T, VaultError>;

// Whoever wraps and unwraps data keys. "local": under the installation key.
class DataKeyProvider {
 public:
  virtual ~DataKeyProvider() = default;
  struct Generated {
    AesGcmKey key;
    std::string wrapped;
  };
  [[nodiscard]] virtual std::string_view provider_id() const = 0;
  [[nodiscard]] virtual VaultResult<Generated> generate_data_key(std::string_view organisation_id) = 0;
  [[nodiscard]] virtual VaultResult<AesGcmKey> unwrap_data_key(std::string_view organisation_id,
                                                               std::string_view wrapped) = 0;
};

class LocalKeyProvider final : public DataKeyProvider {
 public:
  explicit LocalKeyProvider(Sealer installation) : sealer_(std::move(installation)) {}
  [[nodiscard]] std::string_view provider_id() const override { return "local"; }
  [[nodiscard]] VaultResult<Generated> generate_data_key(std::string_view organisation_id) override;
  [[nodiscard]] VaultResult<AesGcmKey> unwrap_data_key(std::string_view organisation_id,
                                                       std::string_view wrapped) override;

 private:
  Sealer sealer_;
};

// An unwrapped key in use.
struct DataKey {
  std::int32_t version = 0;
  std::shared_ptr<const Sealer> sealer;
};

// Unwrapped keys by organisation, with the monotonic instant they were loaded.
class DataKeyCache {
 public:
  struct Entry {
    std::chrono::steady_clock::time_point loaded_at;
    DataKey key;
  };
  [[nodiscard]] std::optional<Entry> find(std::string_view organisation_id) const;
  void put(std::string organisation_id, Entry entry);
  void remove(std::string_view organisation_id);

 private:
  mutable std::mutex mu_;  // held for one look-up, insert or removal only
  std::map<std::string, Entry, std::less<>> entries_;
};

// Cheap to copy; copies share the provider and the cache.
class Vault {
 public:
  // A vault whose data keys are wrapped under `installation_key` (32 bytes). `random`
  // draws data keys and nonces; `clock` stamps new keys; `sleeper` gives the
  // monotonic time that ages cache entries.
  [[nodiscard]] static std::optional<Vault> create(std::string_view installation_key, std::shared_ptr<Random> random,
                                                   std::shared_ptr<const Clock> clock,
                                                   std::shared_ptr<const Sleeper> sleeper);
  Vault(std::shared_ptr<DataKeyProvider> provider, std::shared_ptr<Random> random, std::shared_ptr<const Clock> clock,
        std::shared_ptr<const Sleeper> sleeper);

  [[nodiscard]] DataKeyProvider& provider() const { return *provider_; }
  [[nodiscard]] DataKeyCache& cache() const { return *cache_; }
  [[nodiscard]] const std::shared_ptr<Random>& random() const { return random_; }
  [[nodiscard]] const Clock& clock() const { return *clock_; }
  [[nodiscard]] const Sleeper& sleeper() const { return *sleeper_; }

 private:
  std::shared_ptr<DataKeyProvider> provider_;
  std::shared_ptr<DataKeyCache> cache_;
  std::shared_ptr<Random> random_;
  std::shared_ptr<const Clock> clock_;
  std::shared_ptr<const Sleeper> sleeper_;
};

inline constexpr std::chrono::seconds kDataKeyCacheFresh{299};  // an entry this old in whole seconds still serves

// The organisation's current data key: from the cache while fresh, else from the store
// (made at version 1 when there is none and `create` is set; racing first seals all
// end up with the one key the store kept).
[[nodiscard]] VaultResult<DataKey> load_data_key(const Vault& vault, store::VaultStore& store,
                                                 std::string_view organisation_id, bool create);

// "v2:<organisation_id>:<version>:<sealed text>".
[[nodiscard]] VaultResult<std::string> vault_seal(const Vault& vault, store::VaultStore& store,
                                                  std::string_view organisation_id, std::string_view associated,
                                                  std::string_view plaintext);
[[nodiscard]] VaultResult<std::string> vault_unseal(const Vault& vault, store::VaultStore& store,
                                                    std::string_view organisation_id, std::string_view associated,
                                                    std::string_view value);

// kVaultLabel|a|b|c: the associated text of a connection's value.
[[nodiscard]] std::string vault_context(std::string_view a, std::string_view b, std::string_view c);

}  // namespace rux::vault
