// The vault's tables in memory: data keys where the first writer wins and the highest
// version is current, connection values and app secrets behind their compare-and-set,
// expiring entries answered only before their expiry. Events show through the pending
// e-mail each test event carries.
#include "core/store/vault_store.hpp"

#include <gtest/gtest.h>

#include "core/store/testing/store_cases.hpp"

namespace rux::store::memory {
namespace {

class VaultStoreTest : public ::testing::Test {
 protected:
  static OutboxEvent event(std::string id) { return testing::mailed_event(std::move(id)); }
  bool committed(const std::string& id) { return testing::email_committed(stores_, id); }
  static DataKeyRecord key(std::string org, std::int32_t version, std::string material) {
    DataKeyRecord k;
    k.organisation_id = std::move(org);
    k.version = version;
    k.wrapped_by = "local";
    k.wrapped_key = std::move(material);
    return k;
  }
  static ConnectionValueRecord value(std::string space, std::string name, std::uint64_t revision,
                                     std::string org = "o1") {
    ConnectionValueRecord v;
    v.organisation_id = std::move(org);
    v.workspace_id = std::move(space);
    v.name = std::move(name);
    v.revision = revision;
    v.sealed_value = "sealed-" + std::to_string(revision);
    return v;
  }
  static AppSecretRecord secret(std::string app, std::string name, std::optional<AppSecretValueStamp> stamp) {
    AppSecretRecord s;
    s.organisation_id = "o1";
    s.user_id = "u1";
    s.workspace_id = "s1";
    s.app_id = std::move(app);
    s.name = std::move(name);
    s.value = std::move(stamp);
    return s;
  }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  Stores stores_ = Stores::in_memory(clock_, clock_);
  VaultStore& vault_ = *stores_.vault;
};

TEST_F(VaultStoreTest, TheFirstKeyOfAVersionStaysAndTheHighestVersionIsCurrent) {
  EXPECT_EQ(*vault_.current_data_key("o1"), std::nullopt);
  const DataKeyRecord first = key("o1", 1, "material-a");
  EXPECT_EQ(*vault_.insert_data_key(first), first);
  EXPECT_EQ(*vault_.insert_data_key(key("o1", 1, "material-b")), first);  // both answer the first material
  EXPECT_EQ((*vault_.current_data_key("o1"))->wrapped_key, "material-a");

  for (const DataKeyRecord& k : {key("o1", 3, "v3"), key("o1", 2, "v2"), key("o10", 9, "other"),
                                 key("o", 8, "prefix"), key("o1", -4, "negative")}) {
    ASSERT_TRUE(vault_.insert_data_key(k));
  }
  EXPECT_EQ((*vault_.current_data_key("o1"))->wrapped_key, "v3");
  EXPECT_EQ((*vault_.current_data_key("o"))->wrapped_key, "prefix");
  EXPECT_EQ((*vault_.current_data_key("o10"))->wrapped_key, "other");
  EXPECT_EQ(*vault_.current_data_key("o2"), std::nullopt);
  EXPECT_EQ(*vault_.current_data_key(""), std::nullopt);
}

TEST_F(VaultStoreTest, ConnectionValuesChangeOnlyAtTheRevisionRead) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> expected;  // the revision the caller read, or none
    bool stored;                            // a value of revision 1 is stored first
    bool written;
  };
  const Case cases[] = {
      {"first write", std::nullopt, false, true},
      {"first write over a stored value", std::nullopt, true, false},
      {"an expected value that is not stored", 1, false, false},
      {"the revision read", 1, true, true},
      {"a stale revision", 7, true, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string space = "space-" + std::to_string(++n);
    if (c.stored) {
      ASSERT_TRUE(*vault_.put_connection_value(std::nullopt, value(space, "db", 1), {}));
    }
    std::optional<ConnectionValueRecord> expected;
    if (c.expected) expected = value(space, "db", *c.expected);
    const std::string ev = "ev-" + space;
    auto put = vault_.put_connection_value(expected, value(space, "db", 2), std::vector{event(ev)});
    ASSERT_TRUE(put);
    EXPECT_EQ(*put, c.written) << c.name;
    EXPECT_EQ(committed(ev), c.written) << c.name;
    auto stored = *vault_.get_connection_value("o1", space, "db");
    const std::uint64_t revision = c.written ? 2 : (c.stored ? 1 : 0);
    EXPECT_EQ(stored ? stored->revision : 0, revision) << c.name;
  }

  // A touch moves the last use, not the revision: a write with the record read before
  // the touch still succeeds. A touch of nothing does nothing.
  const ConnectionValueRecord read = *vault_.get_connection_value("o1", "space-4", "db").value();
  ASSERT_TRUE(vault_.touch_connection_value("o1", "space-4", "db", clock_->now()));
  ASSERT_TRUE(vault_.touch_connection_value("o1", "space-4", "missing", clock_->now()));
  EXPECT_EQ((*vault_.get_connection_value("o1", "space-4", "db"))->last_used_at, clock_->now());
  EXPECT_EQ(*vault_.get_connection_value("o1", "space-4", "missing"), std::nullopt);
  EXPECT_TRUE(*vault_.put_connection_value(read, value("space-4", "db", 3), {}));

  // Deleting compares the revision too.
  EXPECT_FALSE(*vault_.delete_connection_value(value("space-4", "db", 2), std::vector{event("del-stale")}));
  EXPECT_FALSE(committed("del-stale"));
  EXPECT_TRUE(vault_.get_connection_value("o1", "space-4", "db")->has_value());
  EXPECT_TRUE(*vault_.delete_connection_value(value("space-4", "db", 3), std::vector{event("del")}));
  EXPECT_TRUE(committed("del"));
  EXPECT_EQ(*vault_.get_connection_value("o1", "space-4", "db"), std::nullopt);
}

TEST_F(VaultStoreTest, ConnectionValuesListByNameWithinTheirSpaceAndOrganisation) {
  for (const ConnectionValueRecord& v : {value("s1", "zeta", 1), value("s1", "alpha", 1), value("s1", "Beta", 1),
                                         value("s2", "alpha", 1), value("s1", "alpha", 1, "o2"),
                                         value("s10", "x", 1)}) {
    ASSERT_TRUE(*vault_.put_connection_value(std::nullopt, v, {}));
  }
  const auto values = vault_.list_connection_values("o1", "s1");
  ASSERT_TRUE(values);
  std::string names;
  for (const auto& v : *values) names += v.name + " ";
  EXPECT_EQ(names, "Beta alpha zeta ");  // byte order
  EXPECT_TRUE(vault_.list_connection_values("o3", "s1")->empty());
}

TEST_F(VaultStoreTest, AnAppSecretIsDeletedOnlyWhileItsValueIsTheOneRead) {
  const AppSecretValueStamp stamp{Timestamp{100, 5}, "sealed-a"};
  ASSERT_TRUE(vault_.put_app_secret(secret("app", "google", stamp), std::vector{event("put")}));
  EXPECT_TRUE(committed("put"));
  struct Case {
    const char* name;
    std::optional<AppSecretValueStamp> expected;
  };
  const Case refused[] = {
      {"no value", std::nullopt},
      {"another time", AppSecretValueStamp{Timestamp{100, 6}, "sealed-a"}},
      {"another text", AppSecretValueStamp{Timestamp{100, 5}, "sealed-b"}},
  };
  for (const Case& c : refused) {
    EXPECT_FALSE(*vault_.delete_app_secret_if_unchanged(secret("app", "google", c.expected),
                                                        std::vector{event(c.name)}))
        << c.name;
    EXPECT_FALSE(committed(c.name)) << c.name;
  }
  EXPECT_TRUE(*vault_.delete_app_secret_if_unchanged(secret("app", "google", stamp), std::vector{event("del")}));
  EXPECT_TRUE(committed("del"));
  EXPECT_EQ(*vault_.get_app_secret("o1", "u1", {"s1", "app", "google"}), std::nullopt);

  // Nothing stored counts as no value: an expected record without one deletes nothing
  // and still answers true with its events.
  EXPECT_TRUE(*vault_.delete_app_secret_if_unchanged(secret("app", "none", std::nullopt), std::vector{event("empty")}));
  EXPECT_TRUE(committed("empty"));
  EXPECT_FALSE(*vault_.delete_app_secret_if_unchanged(secret("app", "none", stamp), {}));
}

TEST_F(VaultStoreTest, AppSecretsListPerPersonInKeyOrder) {
  AppSecretRecord other_person = secret("a", "n", std::nullopt);
  other_person.user_id = "u2";
  for (const AppSecretRecord& s : {secret("b", "x", std::nullopt), secret("a", "y", std::nullopt),
                                   secret("a", "x", std::nullopt), other_person}) {
    ASSERT_TRUE(vault_.put_app_secret(s, {}));
  }
  AppSecretRecord replaced = secret("a", "x", AppSecretValueStamp{Timestamp{1, 0}, "new"});
  ASSERT_TRUE(vault_.put_app_secret(replaced, {}));
  const auto secrets = vault_.list_app_secrets("o1", "u1");
  ASSERT_TRUE(secrets);
  std::string keys;
  for (const auto& s : *secrets) keys += s.app_id + "/" + s.name + " ";
  EXPECT_EQ(keys, "a/x a/y b/x ");
  EXPECT_EQ(*vault_.get_app_secret("o1", "u1", {"s1", "a", "x"}), replaced);
  EXPECT_EQ(vault_.list_app_secrets("o1", "u2")->size(), 1u);
}

TEST_F(VaultStoreTest, ExpiringEntriesAnswerUntilTheirExpiry) {
  ExpiringVaultEntry entry{"k", {"a", "b", "c", "d", "e"}, clock_->now().plus_seconds(60)};
  ASSERT_TRUE(vault_.put_expiring_entry(entry));
  clock_->advance_nanos(60'000'000'000 - 1);
  EXPECT_EQ(*vault_.get_expiring_entry("k"), entry);
  clock_->advance_nanos(1);
  EXPECT_EQ(*vault_.get_expiring_entry("k"), std::nullopt);
  // Still stored: a later put that moves the expiry answers again; delete removes it.
  entry.expires_at = clock_->now().plus_seconds(1);
  ASSERT_TRUE(vault_.put_expiring_entry(entry));
  EXPECT_EQ(*vault_.get_expiring_entry("k"), entry);
  ASSERT_TRUE(vault_.delete_expiring_entry("k"));
  ASSERT_TRUE(vault_.delete_expiring_entry("k"));
  EXPECT_EQ(*vault_.get_expiring_entry("k"), std::nullopt);
}

}  // namespace
}  // namespace rux::store::memory
