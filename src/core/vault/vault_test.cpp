// The vault over a small VaultStore double that keeps data keys the way the store
// contract says (first writer wins per organisation and version) and can hold its
// callers at a gate, so that racing first seals really race.
#include "core/vault/vault.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <thread>

#include "base/random.hpp"
#include "base/sleeper.hpp"
#include "core/store/stores.hpp"
#include "core/store/vault_store.hpp"

namespace rux::vault {
namespace {

using namespace std::chrono_literals;

// The in-memory vault store, with a gate and a failure switch in front of its reads.
class KeyStore final : public store::VaultStore {
 public:
  store::StoreResult<std::optional<DataKeyRecord>> current_data_key(std::string_view organisation_id) override {
    {
      std::unique_lock lock(mu_);
      ++calls;
      if (fail) return std::unexpected(store::StoreError::transient("database is locked"));
      // With a gate set, every reader waits until `gate` readers are in: all of them
      // see the organisation without a key.
      if (gate > 0) {
        ++waiting_;
        opened_.notify_all();
        opened_.wait(lock, [&] { return waiting_ >= gate; });
      }
    }
    return inner_->current_data_key(organisation_id);
  }
  store::StoreResult<DataKeyRecord> insert_data_key(const DataKeyRecord& key) override {
    {
      std::lock_guard lock(mu_);
      ++calls;
    }
    return inner_->insert_data_key(key);
  }
  store::VaultStore& inner() { return *inner_; }

#define FORWARD(ret, name, params, args) \
  ret name params override { return inner_->name args; }
  FORWARD(store::StoreResult<std::vector<ConnectionValueRecord>>, list_connection_values,
          (std::string_view a, std::string_view b), (a, b))
  FORWARD(store::StoreResult<std::optional<ConnectionValueRecord>>, get_connection_value,
          (std::string_view a, std::string_view b, std::string_view c), (a, b, c))
  FORWARD(store::StoreResult<bool>, put_connection_value,
          (const std::optional<ConnectionValueRecord>& a, const ConnectionValueRecord& b,
           std::span<const OutboxEvent> c),
          (a, b, c))
  FORWARD(store::StoreResult<bool>, delete_connection_value,
          (const ConnectionValueRecord& a, std::span<const OutboxEvent> b), (a, b))
  FORWARD(store::StoreResult<void>, touch_connection_value,
          (std::string_view a, std::string_view b, std::string_view c, Timestamp d), (a, b, c, d))
  FORWARD(store::StoreResult<std::vector<AppSecretRecord>>, list_app_secrets, (std::string_view a, std::string_view b),
          (a, b))
  FORWARD(store::StoreResult<std::optional<AppSecretRecord>>, get_app_secret,
          (std::string_view a, std::string_view b, store::AppSecretName c), (a, b, c))
  FORWARD(store::StoreResult<void>, put_app_secret, (const AppSecretRecord& a, std::span<const OutboxEvent> b), (a, b))
  FORWARD(store::StoreResult<bool>, delete_app_secret_if_unchanged,
          (const AppSecretRecord& a, std::span<const OutboxEvent> b), (a, b))
  FORWARD(store::StoreResult<void>, put_expiring_entry, (const ExpiringVaultEntry& a), (a))
  FORWARD(store::StoreResult<std::optional<ExpiringVaultEntry>>, get_expiring_entry, (std::string_view a), (a))
  FORWARD(store::StoreResult<void>, delete_expiring_entry, (std::string_view a), (a))
#undef FORWARD

  int calls = 0;
  bool fail = false;
  int gate = 0;

 private:
  std::shared_ptr<store::VaultStore> inner_ = store::Stores::in_memory().vault;
  std::mutex mu_;
  std::condition_variable opened_;
  int waiting_ = 0;
};

struct Fixture {
  std::shared_ptr<ManualSleeper> sleeper = std::make_shared<ManualSleeper>();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  KeyStore store;

  Vault vault(char key_fill = '\x05') {
    return *Vault::create(std::string(32, key_fill), SystemRandom::shared(), clock, sleeper);
  }
};

std::string message_of(const VaultResult<std::string>& result) {
  return result ? "<opened: " + *result + ">" : result.error().message();
}

TEST(Vault, SealsUnderTheOrganisationsKeyAndOpensOnlyThere) {
  Fixture f;
  const Vault vault = f.vault();
  auto sealed = vault_seal(vault, f.store, "org-a", "ctx", "hunter2");
  ASSERT_TRUE(sealed) << sealed.error().message();
  EXPECT_TRUE(sealed->starts_with("v2:org-a:1:"));
  EXPECT_EQ(sealed->find("hunter2"), std::string::npos);
  EXPECT_EQ(vault_unseal(vault, f.store, "org-a", "ctx", *sealed), "hunter2");
  EXPECT_EQ(message_of(vault_unseal(vault, f.store, "org-a", "other", *sealed)), "decryption failed");
  const DataKeyRecord record = **f.store.current_data_key("org-a");
  EXPECT_EQ(record.wrapped_by, "local");
  EXPECT_EQ(record.version, 1);
  EXPECT_EQ(record.created_at, f.clock->now());

  // Another organisation's value is refused before the store is asked.
  const int calls = f.store.calls;
  EXPECT_EQ(message_of(vault_unseal(vault, f.store, "org-b", "ctx", *sealed)),
            "the value is sealed under another organisation's key");
  EXPECT_EQ(f.store.calls, calls);

  // A wrapped key copied to another organisation does not unwrap there.
  DataKeyRecord copied = record;
  copied.organisation_id = "org-b";
  ASSERT_TRUE(f.store.insert_data_key(copied));
  std::string as_b = *sealed;
  as_b.replace(3, 5, "org-b");
  EXPECT_EQ(message_of(vault_unseal(vault, f.store, "org-b", "ctx", as_b)), "decryption failed");
}

TEST(Vault, ReadsOnlyWellFormedValuesOfTheCurrentVersion) {
  Fixture f;
  const Vault vault = f.vault();
  auto sealed = vault_seal(vault, f.store, "o1", "ctx", "v");
  ASSERT_TRUE(sealed);
  const std::string text = sealed->substr(std::string("v2:o1:1:").size());
  struct Case {
    std::string value;
    std::string_view want;
  };
  const Case cases[] = {
      {"v2:o1:1:" + text, "<opened: v>"},
      {"v2:o1:+1:" + text, "<opened: v>"},
      {"v2:o1:01:" + text, "<opened: v>"},
      {"v2:o1:1", "not a v2 sealed value"},
      {"v3:o1:1:" + text, "not a v2 sealed value"},
      {"v2:o1:one:" + text, "the value is sealed under another key version"},
      {"v2:o1:2:" + text, "the value is sealed under another key version"},
      {"v2:o1: 1:" + text, "the value is sealed under another key version"},
      {"v2:o1:1:AAAA", "ciphertext too short"},
      {"v2:o1:1:" + text + ":x", "invalid base64url text"},
  };
  for (const auto& c : cases) EXPECT_EQ(message_of(vault_unseal(vault, f.store, "o1", "ctx", c.value)), c.want) << c.value;
  EXPECT_EQ(vault_context("s1", "github", "token"), "rux-vault-v2|s1|github|token");
}

TEST(Vault, RacingFirstSealsLeaveOneKeyAtVersionOne) {
  Fixture f;
  constexpr int kRacers = 6;
  f.store.gate = kRacers;
  const Vault vault = f.vault();
  std::vector<VaultResult<std::string>> sealed(kRacers, std::unexpected(VaultError::of(VaultError::Kind::Refused, "")));
  {
    std::vector<std::jthread> racers;
    for (int i = 0; i < kRacers; ++i)
      racers.emplace_back([&, i] { sealed[i] = vault_seal(vault, f.store, "o1", "ctx", std::to_string(i)); });
  }
  f.store.gate = 0;
  const auto current = f.store.current_data_key("o1");
  ASSERT_TRUE(current && *current);
  EXPECT_EQ((*current)->version, 1);
  // A vault that never saw these seals (an empty cache) opens every one of them.
  const Vault fresh = f.vault();
  for (int i = 0; i < kRacers; ++i) {
    ASSERT_TRUE(sealed[i]) << sealed[i].error().message();
    EXPECT_EQ(vault_unseal(fresh, f.store, "o1", "ctx", *sealed[i]), std::to_string(i));
  }
}

TEST(Vault, UnsealingNeverMakesAKey) {
  Fixture f;
  const Vault vault = f.vault();
  const auto opened = vault_unseal(vault, f.store, "o1", "ctx", "v2:o1:1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(), "the organisation has no data key");
  const auto none = f.store.current_data_key("o1");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_EQ(load_data_key(vault, f.store, "o1", false).error().message(), "the organisation has no data key");
}

TEST(Vault, AFreshCacheEntryOutlivesADisabledKeyForAtMostThreeHundredSeconds) {
  Fixture f;
  const Vault vault = f.vault();
  auto sealed = vault_seal(vault, f.store, "o1", "ctx", "v");
  ASSERT_TRUE(sealed);
  // A newer key, disabled, becomes the current one.
  DataKeyRecord disabled = **f.store.current_data_key("o1");
  disabled.version = 2;
  disabled.state = DataKeyState::Disabled;
  ASSERT_TRUE(f.store.inner().insert_data_key(disabled));
  const int calls = f.store.calls;
  f.sleeper->advance(299s + 999ms);
  EXPECT_EQ(vault_unseal(vault, f.store, "o1", "ctx", *sealed), "v");
  EXPECT_EQ(f.store.calls, calls);  // served from the cache
  f.sleeper->advance(1ms);
  EXPECT_EQ(message_of(vault_unseal(vault, f.store, "o1", "ctx", *sealed)), "the organisation's data key is disabled");
  EXPECT_EQ(message_of(vault_seal(vault, f.store, "o1", "ctx", "w")), "the organisation's data key is disabled");
  EXPECT_EQ(f.store.calls, calls + 2);  // the entry was removed: each use reads the store

  disabled.version = 3;
  disabled.state = DataKeyState::Destroyed;
  ASSERT_TRUE(f.store.inner().insert_data_key(disabled));
  EXPECT_EQ(message_of(vault_seal(vault, f.store, "o1", "ctx", "w")), "the organisation's data key is destroyed");
}

TEST(Vault, RefusesKeysItCannotUseAndCarriesStoreFailures) {
  Fixture f;
  const Vault vault = f.vault();
  ASSERT_TRUE(f.store.insert_data_key(
      DataKeyRecord{.organisation_id = "o1", .wrapped_by = "kms", .wrapped_key = "x", .created_at = {}, .version = 1}));
  EXPECT_EQ(load_data_key(vault, f.store, "o1", true).error().message(),
            "the organisation's data key is wrapped by kms, not local");

  f.store.fail = true;
  const auto failed = vault_seal(vault, f.store, "o2", "ctx", "v");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), VaultError::Kind::Store);
  ASSERT_TRUE(failed.error().store_error());
  EXPECT_TRUE(failed.error().store_error()->is_transient());
}

// On the desktop the installation key is drawn at every launch and the vault store is
// held in memory: values sealed by an earlier launch read as expired, not as faults.
TEST(Vault, ValuesOfAnEarlierLaunchNoLongerOpen) {
  Fixture f;
  auto sealed = vault_seal(f.vault('\x05'), f.store, "o1", "ctx", "v");
  ASSERT_TRUE(sealed);

  // The vault store went with the old process.
  KeyStore empty_store;
  const auto gone = vault_unseal(f.vault('\x06'), empty_store, "o1", "ctx", *sealed);
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().no_longer_opens());

  // Were the wrapped key still there, the new installation key could not unwrap it.
  const auto unwrapped = vault_unseal(f.vault('\x06'), f.store, "o1", "ctx", *sealed);
  ASSERT_FALSE(unwrapped);
  EXPECT_EQ(unwrapped.error().message(), "decryption failed");
  EXPECT_TRUE(unwrapped.error().no_longer_opens());

  // Malformed values stay faults.
  EXPECT_FALSE(vault_unseal(f.vault('\x05'), f.store, "o1", "ctx", "v2:o1").error().no_longer_opens());
}

}  // namespace
}  // namespace rux::vault
