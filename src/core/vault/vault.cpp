#include "core/vault/vault.hpp"

#include <openssl/crypto.h>


#include "base/random.hpp"
#include "base/sleeper.hpp"
#include "base/time.hpp"
#include "core/store/vault_store.hpp"

namespace rux::vault {
namespace {

constexpr std::string_view kNoDataKey = "the organisation has no data key";

std::string wrap_context(std::string_view organisation_id) {
  std::string out(kDataKeyLabel);
  out += '|';
  out += organisation_id;
  return out;
}

std::string_view state_name(DataKeyState state) {
  switch (state) {
    case DataKeyState::Active:
      return "active";
    case DataKeyState::Disabled:
      return "disabled";
    case DataKeyState::Destroyed:
      return "destroyed";
  }
  return "destroyed";
}

VaultError refused(std::string message) { return VaultError::of(VaultError::Kind::Refused, std::move(message)); }

// A decimal signed 32-bit number: an optional sign, then digits only.
std::optional<std::int32_t> parse_version(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.find_first_not_of("0123456789") != text.npos) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    value = value * 10 + (c - '0');
    if (value > std::int64_t{1} << 31) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace

VaultError VaultError::store(store::StoreError error) {
  VaultError out(Kind::Store, error.chain_text());
  out.store_error_ = std::move(error);
  return out;
}

VaultError VaultError::from_open(std::string_view error) {
  return VaultError(seal_no_longer_opens(error) ? Kind::NoLongerOpens : Kind::Refused, std::string(error));
}

VaultResult<DataKeyProvider::Generated> LocalKeyProvider::generate_data_key(std::string_view organisation_id) {
  std::string bytes(kAesGcmKeyBytes, '\0');
  sealer_.random().fill(std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));
  auto key = AesGcmKey::from_bytes(bytes);
  auto wrapped = seal_secret(sealer_, bytes, wrap_context(organisation_id));
  OPENSSL_cleanse(bytes.data(), bytes.size());
  if (!wrapped) return std::unexpected(refused(std::string(wrapped.error())));
  return Generated{std::move(*key), std::move(*wrapped)};
}

VaultResult<AesGcmKey> LocalKeyProvider::unwrap_data_key(std::string_view organisation_id, std::string_view wrapped) {
  auto bytes = open_sealed(sealer_, wrapped, wrap_context(organisation_id));
  if (!bytes) return std::unexpected(VaultError::from_open(bytes.error()));
  auto key = AesGcmKey::from_bytes(*bytes);
  OPENSSL_cleanse(bytes->data(), bytes->size());
  if (!key) return std::unexpected(refused("a data key must be 32 bytes"));
  return std::move(*key);
}

std::optional<DataKeyCache::Entry> DataKeyCache::find(std::string_view organisation_id) const {
  std::lock_guard lock(mu_);
  const auto it = entries_.find(organisation_id);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void DataKeyCache::put(std::string organisation_id, Entry entry) {
  std::lock_guard lock(mu_);
  entries_.insert_or_assign(std::move(organisation_id), std::move(entry));
}

void DataKeyCache::remove(std::string_view organisation_id) {
  std::lock_guard lock(mu_);
  if (const auto it = entries_.find(organisation_id); it != entries_.end()) entries_.erase(it);
}

Vault::Vault(std::shared_ptr<DataKeyProvider> provider, std::shared_ptr<Random> random,
             std::shared_ptr<const Clock> clock, std::shared_ptr<const Sleeper> sleeper)
    : provider_(std::move(provider)),
      cache_(std::make_shared<DataKeyCache>()),
      random_(std::move(random)),
      clock_(std::move(clock)),
      sleeper_(std::move(sleeper)) {}

std::optional<Vault> Vault::create(std::string_view installation_key, std::shared_ptr<Random> random,
                                   std::shared_ptr<const Clock> clock, std::shared_ptr<const Sleeper> sleeper) {
  auto installation = Sealer::from_bytes(installation_key, random);
  if (!installation) return std::nullopt;
  return Vault(std::make_shared<LocalKeyProvider>(std::move(*installation)), std::move(random), std::move(clock),
               std::move(sleeper));
}

VaultResult<DataKey> load_data_key(const Vault& vault, store::VaultStore& store, std::string_view organisation_id,
                                   bool create) {
  if (auto cached = vault.cache().find(organisation_id)) {
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(vault.sleeper().now() - cached->loaded_at);
    if (age <= kDataKeyCacheFresh) return cached->key;
  }
  auto current = store.current_data_key(organisation_id);
  if (!current) return std::unexpected(VaultError::store(std::move(current.error())));

  std::optional<AesGcmKey> key_bytes;
  std::optional<DataKeyRecord> record = std::move(*current);
  if (!record) {
    if (!create) return std::unexpected(VaultError::of(VaultError::Kind::NoLongerOpens, std::string(kNoDataKey)));
    auto generated = vault.provider().generate_data_key(organisation_id);
    if (!generated) return std::unexpected(std::move(generated.error()));
    DataKeyRecord fresh{.organisation_id = std::string(organisation_id),
                        .wrapped_by = std::string(vault.provider().provider_id()),
                        .wrapped_key = generated->wrapped,
                        .created_at = vault.clock().now(),
                        .version = 1,
                        .state = DataKeyState::Active};
    auto stored = store.insert_data_key(fresh);
    if (!stored) return std::unexpected(VaultError::store(std::move(stored.error())));
    // Another first seal stored its key first: ours is dropped and the stored one used.
    if (stored->wrapped_key == generated->wrapped) key_bytes = std::move(generated->key);
    record = std::move(*stored);
  }
  if (!key_bytes) {
    if (record->state != DataKeyState::Active) {
      vault.cache().remove(organisation_id);
      return std::unexpected(refused("the organisation's data key is " + std::string(state_name(record->state))));
    }
    if (record->wrapped_by != vault.provider().provider_id())
      return std::unexpected(refused("the organisation's data key is wrapped by " + record->wrapped_by + ", not " +
                                     std::string(vault.provider().provider_id())));
    auto unwrapped = vault.provider().unwrap_data_key(organisation_id, record->wrapped_key);
    if (!unwrapped) return std::unexpected(std::move(unwrapped.error()));
    key_bytes = std::move(*unwrapped);
  }
  auto sealer = std::make_shared<const Sealer>(std::move(*key_bytes), vault.random());
  DataKey key{record->version, std::move(sealer)};
  vault.cache().put(std::string(organisation_id), DataKeyCache::Entry{vault.sleeper().now(), key});
  return key;
}

VaultResult<std::string> vault_seal(const Vault& vault, store::VaultStore& store, std::string_view organisation_id,
                                    std::string_view associated, std::string_view plaintext) {
  auto key = load_data_key(vault, store, organisation_id, true);
  if (!key) return std::unexpected(std::move(key.error()));
  auto sealed = seal_secret(*key->sealer, plaintext, associated);
  if (!sealed) return std::unexpected(refused(std::string(sealed.error())));
  std::string out = "v2:";
  out += organisation_id;
  out += ':';
  out += std::to_string(key->version);
  out += ':';
  out += *sealed;
  return out;
}

VaultResult<std::string> vault_unseal(const Vault& vault, store::VaultStore& store, std::string_view organisation_id,
                                      std::string_view associated, std::string_view value) {
  std::string_view parts[4];
  std::string_view rest = value;
  std::size_t count = 0;
  for (; count < 3; ++count) {
    const std::size_t colon = rest.find(':');
    if (colon == rest.npos) break;
    parts[count] = rest.substr(0, colon);
    rest.remove_prefix(colon + 1);
  }
  if (count < 3 || parts[0] != "v2") return std::unexpected(refused("not a v2 sealed value"));
  parts[3] = rest;
  if (parts[1] != organisation_id)
    return std::unexpected(refused("the value is sealed under another organisation's key"));
  auto key = load_data_key(vault, store, organisation_id, false);
  if (!key) return std::unexpected(std::move(key.error()));
  const auto version = parse_version(parts[2]);
  if (!version || *version != key->version)
    return std::unexpected(
        VaultError::of(VaultError::Kind::NoLongerOpens, "the value is sealed under another key version"));
  auto opened = open_sealed(*key->sealer, parts[3], associated);
  if (!opened) return std::unexpected(VaultError::from_open(opened.error()));
  return std::move(*opened);
}

std::string vault_context(std::string_view a, std::string_view b, std::string_view c) {
  std::string out(kVaultLabel);
  for (const auto part : {a, b, c}) {
    out += '|';
    out += part;
  }
  return out;
}

}  // namespace rux::vault
